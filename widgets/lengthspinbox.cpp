/*
 * Edits a Length by passing it back and forth through the line edit. When editing finishes, the
 * text is parsed by valueFromText and handed to setValue. An accepted value emits valueChanged,
 * which is connected back to updateEdit, so the text is rewritten with the set decimals and the
 * unit's suffix. A rejected value just puts the old text back. validate and valueFromText share
 * one anchored pattern.
 */
#include "widgets/lengthspinbox.h"

#include <QLineEdit>
#include <iterator>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace {

// An optional sign, a number with an optional point or comma, and an optional
// unit suffix: millimetres, inches ("), points or device pixels.
const QRegularExpression &lengthPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\+|-)?(\\d*[.,]?\\d*)(mm|\"|pt|px)?$"));
    return pattern;
}

// Indexed by Length::Unit.
const char *const unitSuffixes[] = {"mm", "pt", "\"", "pica", "didot", "cicero", "px"};

} // namespace

LengthSpinBox::LengthSpinBox(QWidget *parent)
    : QAbstractSpinBox(parent)
    , m_value(0.0)
    , m_maximum(100.0)
    , m_minimum(0.0)
    , m_singleStep(1)
    , m_decimals(2)
{
    lineEdit()->setText(textFromValue(m_value));
    connect(this, &QAbstractSpinBox::editingFinished, this, &LengthSpinBox::updateValue);
    connect(this, &LengthSpinBox::valueChanged, this, &LengthSpinBox::updateEdit);
}

LengthSpinBox::~LengthSpinBox() = default;

void LengthSpinBox::setUnit(QPrinter::Unit unit)
{
    // The points stay, so the number shown in the new unit changes.
    m_value.setUnit(static_cast<Length::Unit>(unit));
    // The old text would be read back in its own unit when editing finishes.
    updateEdit();
}

void LengthSpinBox::setDecimals(int d)
{
    m_decimals = d;
    updateEdit();
}

QString LengthSpinBox::textFromValue(Length value) const
{
    const int unit = value.unit();
    // A unit outside the suffix table is shown as a bare number.
    const bool known = unit >= 0 && unit < int(std::size(unitSuffixes));
    return QStringLiteral("%1%2")
        .arg(QString::number(value.value(unit, 1), 'f', m_decimals),
             known ? QString::fromLatin1(unitSuffixes[unit]) : QString());
}

Length LengthSpinBox::valueFromText(const QString &text) const
{
    double sign = 1;
    double number = 0;
    Length::Unit unit = Length::Millimeter;

    const QRegularExpressionMatch match = lengthPattern().match(text);
    // Text that the pattern rejects gives a default-constructed Length.
    if (!match.hasMatch())
        return Length();

    // Example: "-3,5pt" captures "-", "3,5" and "pt", giving sign -1, number 3.5 and unit Point;
    // "12" leaves the unit at millimetres, and an empty text reads as zero millimetres.
    for (int i = 1; i <= match.lastCapturedIndex(); ++i) {
        QString part = match.captured(i);
        if (part.isEmpty())
            continue;
        if (part == QLatin1String("+")) {
            sign = 1;
            continue;
        }
        if (part == QLatin1String("-")) {
            sign = -1;
            continue;
        }
        // The pattern lets a comma stand for the decimal point; read it as one.
        part.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const float parsed = part.toFloat(&ok);
        // A unit suffix fails to parse as a number, which is how it reaches the unit checks below.
        if (ok) {
            number += parsed;
        } else if (part.compare(QLatin1String("mm"), Qt::CaseInsensitive) == 0) {
            unit = Length::Millimeter;
        } else if (part.compare(QLatin1String("pt"), Qt::CaseInsensitive) == 0) {
            unit = Length::Point;
        } else if (part.compare(QLatin1String("px"), Qt::CaseInsensitive) == 0) {
            unit = Length::DevicePixel;
        } else if (part == QLatin1String("\"")) {
            unit = Length::Inch;
        }
    }

    return Length(sign * number, unit);
}

QValidator::State LengthSpinBox::validate(QString &input, int &pos) const
{
    QRegularExpressionValidator validator(lengthPattern());
    return validator.validate(input, pos);
}

void LengthSpinBox::fixup(QString &input) const
{
    // Any text that needs fixing up becomes zero millimetres, whatever it held.
    input = QStringLiteral("0.0mm");
}

void LengthSpinBox::stepBy(int steps)
{
    setValue(m_value + steps * m_singleStep);
}

QAbstractSpinBox::StepEnabled LengthSpinBox::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    // Both tests are strict, so an arrow is enabled only while a whole step stays short of the
    // bound, though setValue accepts a value equal to the bound.
    if (m_value + m_singleStep < m_maximum)
        enabled |= StepUpEnabled;
    if (m_value - m_singleStep > m_minimum)
        enabled |= StepDownEnabled;
    return enabled;
}

void LengthSpinBox::setValue(Length value)
{
    if (value >= m_minimum && value <= m_maximum) {
        m_value = value;
        Q_EMIT valueChanged(m_value);
    } else {
        // An out-of-range value is dropped and the text shows the current value again.
        updateEdit();
    }
}

void LengthSpinBox::updateValue()
{
    setValue(valueFromText(lineEdit()->text()));
}

void LengthSpinBox::updateEdit()
{
    lineEdit()->setText(textFromValue(m_value));
}
