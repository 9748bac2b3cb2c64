/*
 * Gives a QScintilla editor one look and behaviour. It picks a colour palette by theme, a
 * fixed-width font of at least 10 points, and a Bash or Ruby lexer by mode, and it sets up the
 * line-number margin, indentation and brace matching. configureCodeEditor may run again on the
 * same editor, for example to switch theme or mode. Each run replaces and deletes the old lexer,
 * but the focus-key filter and the two signal handlers are installed only once, guarded by a
 * dynamic property. Those handlers widen the line-number margin as lines grow, and re-indent a
 * lone Ruby "end" after Return in an editable editor.
 */
#include "CodeEditorStyle.h"

#include <QColor>
#include <QFont>
#include <QKeyEvent>
#include <QRegularExpression>

#include "QsciWidgets.h"
#include "Fonts.h"

namespace vesk {

namespace {

// paletteFor fills these fields by position, so the order of the declarations must match the order
// of its QColor lists.
struct Palette
{
    QColor paper, text, comment, keyword, string, number, operators, variable, type;
    QColor marginPaper, marginText, caretLine, selection, caret;
};

// Every theme other than Slate gets the second palette.
Palette paletteFor(EditorTheme theme)
{
    if (theme == EditorTheme::Slate) {
        return {QColor(0x26, 0x2b, 0x33), QColor(0xd8, 0xde, 0xe9), QColor(0x7f, 0x8c, 0x98),
                QColor(0xc5, 0x94, 0xc5), QColor(0x99, 0xc7, 0x94), QColor(0xf9, 0xae, 0x58),
                QColor(0x5f, 0xb3, 0xb3), QColor(0xec, 0x60, 0x66), QColor(0x66, 0x99, 0xcc),
                QColor(0x1f, 0x23, 0x29), QColor(0x65, 0x73, 0x7e), QColor(0x2d, 0x33, 0x3c),
                QColor(0x3e, 0x4a, 0x5b), QColor(0xd8, 0xde, 0xe9)};
    }
    return {QColor(0xff, 0xff, 0xff), QColor(0x24, 0x29, 0x2e), QColor(0x6a, 0x73, 0x7d),
            QColor(0xa6, 0x26, 0xa4), QColor(0x0a, 0x7e, 0x3a), QColor(0x98, 0x68, 0x01),
            QColor(0x38, 0x3a, 0x42), QColor(0xc1, 0x3c, 0x1b), QColor(0x1a, 0x5f, 0xb4),
            QColor(0xf6, 0xf7, 0xf9), QColor(0xa0, 0xa6, 0xae), QColor(0xf3, 0xf6, 0xfb),
            QColor(0xcc, 0xe0, 0xfa), QColor(0x24, 0x29, 0x2e)};
}

// A 9-point font becomes 10, and 12 is left alone; a font sized in pixels reports -1 points and is
// set to 10 as well.
QFont editorFont()
{
    QFont font = fixedWidthFont();
    if (font.pointSizeF() < 10)
        font.setPointSizeF(10);
    return font;
}

// All 128 styles first get the plain paper, text colour and font, so any style that is not
// coloured afterwards still matches the theme.
void colourStyles(QsciLexer* lexer, const Palette& palette, const QFont& font)
{
    lexer->setDefaultPaper(palette.paper);
    lexer->setDefaultColor(palette.text);
    lexer->setDefaultFont(font);
    for (int style = 0; style < 128; ++style) {
        lexer->setPaper(palette.paper, style);
        lexer->setColor(palette.text, style);
        lexer->setFont(font, style);
    }
}

// Any mode other than Shell gets Ruby; the lexer is returned without a parent, and the caller
// parents it.
QsciLexer* makeLexer(EditorMode mode, const Palette& palette, const QFont& font)
{
    if (mode == EditorMode::Shell) {
        auto* lexer = new QsciLexerBash;
        colourStyles(lexer, palette, font);
        lexer->setColor(palette.comment, QsciLexerBash::Comment);
        lexer->setColor(palette.keyword, QsciLexerBash::Keyword);
        lexer->setColor(palette.string, QsciLexerBash::DoubleQuotedString);
        lexer->setColor(palette.string, QsciLexerBash::SingleQuotedString);
        lexer->setColor(palette.string, QsciLexerBash::SingleQuotedHereDocument);
        lexer->setColor(palette.number, QsciLexerBash::Number);
        lexer->setColor(palette.operators, QsciLexerBash::Operator);
        lexer->setColor(palette.variable, QsciLexerBash::Scalar);
        lexer->setColor(palette.variable, QsciLexerBash::ParameterExpansion);
        lexer->setColor(palette.type, QsciLexerBash::Backticks);
        lexer->setColor(palette.type, QsciLexerBash::HereDocumentDelimiter);
        lexer->setColor(palette.variable, QsciLexerBash::Error);
        return lexer;
    }
    auto* lexer = new QsciLexerRuby;
    colourStyles(lexer, palette, font);
    lexer->setColor(palette.comment, QsciLexerRuby::Comment);
    lexer->setColor(palette.comment, QsciLexerRuby::POD);
    lexer->setColor(palette.keyword, QsciLexerRuby::Keyword);
    lexer->setColor(palette.keyword, QsciLexerRuby::DemotedKeyword);
    lexer->setColor(palette.string, QsciLexerRuby::DoubleQuotedString);
    lexer->setColor(palette.string, QsciLexerRuby::SingleQuotedString);
    lexer->setColor(palette.string, QsciLexerRuby::HereDocument);
    lexer->setColor(palette.string, QsciLexerRuby::PercentStringq);
    lexer->setColor(palette.string, QsciLexerRuby::PercentStringQ);
    lexer->setColor(palette.string, QsciLexerRuby::PercentStringw);
    lexer->setColor(palette.number, QsciLexerRuby::Number);
    lexer->setColor(palette.operators, QsciLexerRuby::Operator);
    lexer->setColor(palette.variable, QsciLexerRuby::Symbol);
    lexer->setColor(palette.variable, QsciLexerRuby::InstanceVariable);
    lexer->setColor(palette.variable, QsciLexerRuby::ClassVariable);
    lexer->setColor(palette.variable, QsciLexerRuby::Global);
    lexer->setColor(palette.type, QsciLexerRuby::ClassName);
    lexer->setColor(palette.type, QsciLexerRuby::ModuleName);
    lexer->setColor(palette.type, QsciLexerRuby::FunctionMethodName);
    lexer->setColor(palette.type, QsciLexerRuby::Regex);
    return lexer;
}

// Tab belongs to the text in a code editor; Ctrl+Tab and Ctrl+Shift+Tab move the focus on, as
// in Qt's own text editors, so the keyboard is never trapped in one.
class FocusKeys : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // ShortcutOverride is handled too, so that a shortcut bound to Ctrl+Tab cannot take the
        // key before the KeyPress arrives.
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool control = key->modifiers() & Qt::ControlModifier;
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        // Shift+Tab may arrive as Key_Backtab or as Tab with Shift, so both forms count as
        // backward.
        const bool backward = key->key() == Qt::Key_Backtab ||
                              (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        // Plain Tab and Shift+Tab pass through to the editor for indentation.
        if (!control || !(forward || backward))
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // ours, not a shortcut's
            return true;
        }
        moveFocus(static_cast<QWidget*>(watched), forward);
        return true;
    }

private:
    // Walks the focus chain until a visible, enabled, tab-focusable widget is found in the same
    // window and outside the editor's own children; if the walk comes back to the start, focus
    // stays where it is.
    static void moveFocus(QWidget* from, bool forward)
    {
        QWidget* next = from;
        do {
            next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
        } while (next != from &&
                 !(next->isVisible() && next->isEnabled() && next->window() == from->window() &&
                   (next->focusPolicy() & Qt::TabFocus) && !from->isAncestorOf(next)));
        if (next != from)
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
};

// The line numbers' margin is as wide as the largest number in it (at least four digits), plus
// a digit of air: a long file must not lose its leading digits.
void fitLineNumberMargin(QsciScintilla* editor)
{
    // qMax(1, ...) counts an empty editor as one line; for example, 12345 lines give 5 digits and
    // the sample "000000", and 50 lines give 4 digits and "00000".
    const int digits = qMax(4, int(QString::number(qMax(1, editor->lines())).size()));
    const QString sample(digits + 1, u'0');
    // The last sample is cached in a dynamic property, so most line changes leave the width alone.
    if (editor->property("vesk_marginSample").toString() == sample)
        return;
    editor->setProperty("vesk_marginSample", sample);
    editor->setMarginWidth(0, sample);
}

// Ruby's "end" goes back to the indentation of the block it closes when the line is done
// (Return): auto-indent leaves it where the block's lines are. Only then, as "end" may yet
// become "endpoint".
void dedentEnd(QsciScintilla* editor, int added)
{
    // Depending on the end-of-line mode, Return adds either '\r' or '\n', so both are accepted.
    if (added != '\n' && added != '\r')
        return;
    int line = 0;
    int index = 0;
    editor->getCursorPosition(&line, &index);
    // The finished line is the one above the cursor; the first line is skipped because no block
    // can be above it.
    const int ended = line - 1;
    if (ended < 1 || editor->text(ended).trimmed() != QLatin1String("end"))
        return;
    int above = ended - 1;
    while (above > 0 && editor->text(above).trimmed().isEmpty())
        --above;
    static const QRegularExpression opens(
        QStringLiteral(R"((\bdo\s*(\|[^|]*\|)?\s*(#.*)?$)|^\s*(def|if|unless|while|until|class|)"
                       R"(module|case|begin|for)\b)"));
    const int aboveIndent = editor->indentation(above);
    const int width =
        editor->indentationWidth() > 0 ? editor->indentationWidth() : editor->tabWidth();
    // If the line above opens a block, "end" takes its indentation; otherwise "end" goes one step
    // left, for example from 6 to 2 with a tab width of 4 and no indentation width set.
    const int indent = opens.match(editor->text(above)).hasMatch()
                           ? aboveIndent
                           : std::max(0, aboveIndent - width);
    // Only moves "end" left, never right.
    if (indent >= editor->indentation(ended))
        return;
    editor->setIndentation(ended, indent);
    // The new line follows the block's end, not its inside.
    if (editor->text(line).trimmed().isEmpty()) {
        editor->setIndentation(line, indent);
        editor->setCursorPosition(line, indent);
    }
}

} // namespace

void configureCodeEditor(QsciScintilla* editor, EditorMode mode, EditorTheme theme, bool readOnly)
{
    if (!editor)
        return;
    const Palette palette = paletteFor(theme);
    const QFont font = editorFont();

    editor->setUtf8(true);
    editor->setFont(font);
    // The lexer is parented to the editor and replaced, never shared between editors.
    QsciLexer* old = editor->lexer();
    QsciLexer* lexer = makeLexer(mode, palette, font);
    lexer->setParent(editor);
    editor->setLexer(lexer);
    // Deleted only after setLexer, so the editor no longer refers to it.
    delete old;

    editor->setPaper(palette.paper);
    editor->setColor(palette.text);
    editor->setCaretForegroundColor(palette.caret);
    // The caret line is highlighted only in editors that can be edited.
    editor->setCaretLineVisible(!readOnly);
    editor->setCaretLineBackgroundColor(palette.caretLine);
    editor->setSelectionBackgroundColor(palette.selection);
    editor->resetSelectionForegroundColor();

    // Margin 0 shows line numbers at the width fitLineNumberMargin picks; margin 1 is a 6-pixel
    // strip that takes no clicks.
    editor->setMarginType(0, QsciScintilla::NumberMargin);
    editor->setMarginLineNumbers(0, true);
    editor->setMarginsFont(font);
    fitLineNumberMargin(editor);
    editor->setMarginsBackgroundColor(palette.marginPaper);
    editor->setMarginsForegroundColor(palette.marginText);
    editor->setMarginWidth(1, 6);
    editor->setMarginSensitivity(1, false);
    editor->setFolding(QsciScintilla::NoFoldStyle);
    // A little air between the line numbers and the text.
    editor->SendScintilla(QsciScintillaBase::SCI_SETMARGINLEFT, 0, 6);

    editor->setEdgeMode(QsciScintilla::EdgeNone);
    editor->setIndentationsUseTabs(false);
    editor->setTabWidth(4);
    editor->setAutoIndent(true);
    editor->setBraceMatching(QsciScintilla::SloppyBraceMatch);
    editor->setMatchedBraceBackgroundColor(palette.selection);
    editor->setUnmatchedBraceForegroundColor(palette.variable);
    // Starts at 1 and, with tracking, grows to the widest line shown.
    editor->setScrollWidth(1);
    editor->setScrollWidthTracking(true);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setReadOnly(readOnly);
    // The property guard keeps repeated calls from stacking filters and connections.
    if (!editor->property("vesk_focusKeys").toBool()) {
        editor->setProperty("vesk_focusKeys", true);
        editor->installEventFilter(new FocusKeys(editor));
        QObject::connect(editor, &QsciScintilla::linesChanged, editor,
                         [editor] { fitLineNumberMargin(editor); });
        QObject::connect(editor, &QsciScintilla::SCN_CHARADDED, editor, [editor](int added) {
            // Checked on each character because a later call may have swapped the lexer or the
            // read-only state.
            if (qobject_cast<QsciLexerRuby*>(editor->lexer()) && !editor->isReadOnly())
                dedentEnd(editor, added);
        });
    }
}

} // namespace vesk
