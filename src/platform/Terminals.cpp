/*
 * Turns the user's terminal preference, $TERMINAL and a fixed list of known terminals into the
 * command line that runs a script in a new terminal window. findTerminal tries those sources in
 * that order through the lookup function it is given, recording every program it looks for in
 * tried. knownTerminals supplies both the fallback order and each terminal's argument style, which
 * is also used to complete a bare program name.
 */
#include "Terminals.h"

#include <QProcess>

namespace vesk {

QList<Terminal> knownTerminals()
{
    const QString dash2 = QStringLiteral("--");
    const QString e = QStringLiteral("-e");
    const QString x = QStringLiteral("-x");
    // Order matters: findTerminal takes the first entry whose program is found, so the
    // desktop-wide choosers come before specific terminals.
    return {
        {QStringLiteral("Desktop default (xdg-terminal-exec)"),
         QStringLiteral("xdg-terminal-exec"),
         {}},
        {QStringLiteral("Debian's default (x-terminal-emulator)"),
         QStringLiteral("x-terminal-emulator"),
         {e}},
        {QStringLiteral("GNOME Terminal"), QStringLiteral("gnome-terminal"), {dash2}},
        {QStringLiteral("Ptyxis"),
         QStringLiteral("ptyxis"),
         {QStringLiteral("--new-window"), dash2}},
        {QStringLiteral("Console"), QStringLiteral("kgx"), {dash2}},
        {QStringLiteral("Konsole"), QStringLiteral("konsole"), {e}},
        {QStringLiteral("Xfce Terminal"), QStringLiteral("xfce4-terminal"), {x}},
        {QStringLiteral("MATE Terminal"), QStringLiteral("mate-terminal"), {x}},
        {QStringLiteral("Tilix"), QStringLiteral("tilix"), {e}},
        {QStringLiteral("Terminator"), QStringLiteral("terminator"), {x}},
        {QStringLiteral("foot"), QStringLiteral("foot"), {}},
        {QStringLiteral("kitty"), QStringLiteral("kitty"), {}},
        {QStringLiteral("Alacritty"), QStringLiteral("alacritty"), {e}},
        {QStringLiteral("WezTerm"), QStringLiteral("wezterm"), {QStringLiteral("start"), dash2}},
        {QStringLiteral("xterm"), QStringLiteral("xterm"), {e}},
    };
}

TerminalLookup findTerminal(const QString& script, const QString& chosenCommand,
                            const QString& terminalVariable,
                            const std::function<QString(const QString&)>& findExecutable)
{
    TerminalLookup lookup;
    // A command line of the user's own: the script is its last argument.
    auto fromCommandLine = [&](const QString& line, const QStringList& defaultBefore) {
        // The program is the first word. If it is not found, false lets the caller decide what
        // comes next.
        QStringList command = QProcess::splitCommand(line);
        if (command.isEmpty())
            return false;
        lookup.tried.append(command.first());
        if (findExecutable(command.first()).isEmpty())
            return false;
        // Example: "konsole" becomes konsole -e script. "/usr/bin/kitty" matches kitty by its last
        // path part and becomes /usr/bin/kitty script. An unknown "st" gets the default -e. A line
        // with its own arguments, such as "alacritty --hold -e", only has the script appended.
        if (command.size() == 1) {
            // A bare program: a terminal we know is told its own way, any other with "-e".
            QStringList before = defaultBefore;
            const QString program = command.first().section(u'/', -1);
            for (const Terminal& terminal : knownTerminals()) {
                if (terminal.program == program)
                    before = terminal.before;
            }
            command += before;
        }
        command.append(script);
        lookup.command = command;
        return true;
    };
    if (!chosenCommand.trimmed().isEmpty()) {
        // A chosen command that is not found ends the lookup with an empty command and its program
        // in chosenMissing.
        if (!fromCommandLine(chosenCommand, {QStringLiteral("-e")}))
            lookup.chosenMissing = QProcess::splitCommand(chosenCommand).value(0);
        return lookup;
    }
    // $TERMINAL names a program that takes "-e", the convention of most terminals.
    if (!terminalVariable.trimmed().isEmpty() &&
        fromCommandLine(terminalVariable, {QStringLiteral("-e")}))
        return lookup;
    // Reached when $TERMINAL is unset or its program is missing; tried then already holds that
    // program ahead of the list's.
    for (const Terminal& terminal : knownTerminals()) {
        lookup.tried.append(terminal.program);
        if (findExecutable(terminal.program).isEmpty())
            continue;
        lookup.command = QStringList{terminal.program} + terminal.before + QStringList{script};
        return lookup;
    }
    return lookup;
}

} // namespace vesk
