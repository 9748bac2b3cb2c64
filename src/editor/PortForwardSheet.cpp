/*
 * Drives the sheet that adds or changes a port forward. Both open methods fill the title, button
 * and fields, and record which row, if any, is being changed. Every edit of either field runs
 * validate(), which shows problem() under the fields, puts tooltips on bad fields and enables
 * confirm only when entry() parses both. portValue() is the single rule for a port, shared by
 * entry(), problem() and validate().
 */
#include "PortForwardSheet.h"
#include "ui_PortForwardSheet.h"

namespace vesk {

PortForwardSheet::PortForwardSheet(QWidget* window)
    : Sheet(window), m_ui(std::make_unique<Ui::PortForwardSheet>())
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("sheetPortForward"));
    styleHeading(m_ui->lblPortForwardTitle, m_ui->lblPortForwardInfo);
    styleProblem(m_ui->lblPortProblem);
    // The problem line takes its room at once, so the sheet does not jump when it appears.
    m_ui->lblPortProblem->setMinimumHeight(m_ui->lblPortProblem->fontMetrics().height() * 2);
    m_ui->lblPortProblem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_ui->lblPortProblem->show();
    fitHeight(this);
    installKeys(this, m_ui->btnConfirmPortForward);
    connect(m_ui->txtPortFrom, &QLineEdit::textChanged, this, &PortForwardSheet::validate);
    connect(m_ui->txtPortTo, &QLineEdit::textChanged, this, &PortForwardSheet::validate);
    connect(m_ui->btnConfirmPortForward, &QPushButton::clicked, this, [this] {
        // Checked again here, so confirmed() is emitted only when both fields parse as ports.
        if (entry())
            Q_EMIT confirmed();
    });
    connect(m_ui->btnCancelPortForward, &QPushButton::clicked, this, &QDialog::reject);
    // Runs once so the button and problem line match the fields before any edit.
    validate();
}

PortForwardSheet::~PortForwardSheet() = default;

void PortForwardSheet::openForNew()
{
    // An empty row is what tells the caller, through editingRow(), that this is an add.
    m_editingRow.reset();
    m_ui->lblPortForwardTitle->setText(QStringLiteral("Forward a Port"));
    m_ui->btnConfirmPortForward->setText(QStringLiteral("Add"));
    m_ui->txtPortFrom->clear();
    m_ui->txtPortTo->clear();
    open();
    m_ui->txtPortFrom->setFocus();
}

void PortForwardSheet::openForEdit(int row, const PortForward& entry)
{
    m_editingRow = row;
    m_ui->lblPortForwardTitle->setText(QStringLiteral("Change a Forwarded Port"));
    m_ui->btnConfirmPortForward->setText(QStringLiteral("Change"));
    m_ui->txtPortFrom->setText(QString::number(entry.from));
    m_ui->txtPortTo->setText(QString::number(entry.to));
    open();
    m_ui->txtPortFrom->setFocus();
    m_ui->txtPortFrom->selectAll();
}

std::optional<int> PortForwardSheet::portValue(const QString& text)
{
    const QString trimmed = text.trimmed();
    // More than five characters can never be in 1–65535, and the cap keeps toInt() well inside
    // int. For example, " 080 " trims to "080" and gives 80, "+22" fails the digit test below, and
    // "65536" passes both tests but fails the range.
    if (trimmed.isEmpty() || trimmed.size() > 5)
        return std::nullopt;
    for (const QChar c : trimmed) {
        // Only ASCII digits pass, so signs, inner spaces and other scripts' digits are refused.
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int value = trimmed.toInt();
    if (value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

std::optional<PortForward> PortForwardSheet::entry() const
{
    const std::optional<int> from = portValue(m_ui->txtPortFrom->text());
    const std::optional<int> to = portValue(m_ui->txtPortTo->text());
    if (!from || !to)
        return std::nullopt;
    return PortForward{*from, *to};
}

QString PortForwardSheet::problem() const
{
    QStringList problems;
    const struct
    {
        QLineEdit* field;
        const char* label;
    } fields[] = {{m_ui->txtPortFrom, "Host port"}, {m_ui->txtPortTo, "Guest port"}};
    for (const auto& field : fields) {
        const QString text = field.field->text().trimmed();
        // Empty fields are not reported, so a fresh sheet shows no problem even though its button
        // stays off.
        if (!text.isEmpty() && !portValue(text))
            problems.append(QStringLiteral("%1 “%2” is not a port.")
                                .arg(QLatin1String(field.label), text.left(20)));
    }
    if (problems.isEmpty())
        return {};
    // Example: a host port of "abc" and an empty guest port give "Host port “abc” is not a port.
    // Ports are whole numbers from 1 to 65535."
    return problems.join(u' ') + QStringLiteral(" Ports are whole numbers from 1 to 65535.");
}

void PortForwardSheet::validate()
{
    const QString why = problem();
    m_ui->lblPortProblem->setText(why);
    for (QLineEdit* field : {m_ui->txtPortFrom, m_ui->txtPortTo}) {
        const QString text = field->text().trimmed();
        field->setToolTip(!text.isEmpty() && !portValue(text)
                              ? QStringLiteral("A whole number from 1 to 65535")
                              : QString());
    }
    m_ui->btnConfirmPortForward->setEnabled(entry().has_value());
}

QPushButton* PortForwardSheet::btnConfirm() const
{
    return m_ui->btnConfirmPortForward;
}

} // namespace vesk
