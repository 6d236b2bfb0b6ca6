#pragma once

#include <QAbstractSpinBox>
#include <QPrinter>
#include <QString>

#include "std/length.h"

// A spin box that edits a Length: the user types a number with an optional
// sign and unit suffix ("12.5pt", "-3", "2\"") or steps with the arrows; the
// box shows the value in its unit with a fixed number of decimals.
//
// maximum and minimum read and write in the unit of the current value.
class LengthSpinBox : public QAbstractSpinBox
{
    Q_OBJECT
    Q_PROPERTY(double maximum READ maximumValue WRITE setMaximum DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(double minimum READ minimumValue WRITE setMinimum DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(int decimals READ decimals WRITE setDecimals DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(double singleStep READ singleStep WRITE setSingleStep DESIGNABLE true SCRIPTABLE true STORED true)

public:
    explicit LengthSpinBox(QWidget *parent = nullptr);
    ~LengthSpinBox() override;

    Length value() const { return m_value; }
    Length maximumLength() const { return m_maximum; }
    Length minimumLength() const { return m_minimum; }
    double maximumValue() const { return m_maximum.value(m_value.unit(), 1); }
    double minimumValue() const { return m_minimum.value(m_value.unit(), 1); }
    int decimals() const { return m_decimals; }
    double singleStep() const { return m_singleStep; }

    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    void stepBy(int steps) override;

    virtual QString textFromValue(Length value) const;
    virtual Length valueFromText(const QString &text) const;

Q_SIGNALS:
    void valueChanged(Length &d);

public Q_SLOTS:
    void setMaximumL(Length maximum) { m_maximum = maximum; }
    void setMinimumL(Length minimum) { m_minimum = minimum; }
    void setMaximum(double maximum) { m_maximum.setValue(maximum, m_value.unit()); }
    void setMinimum(double minimum) { m_minimum.setValue(minimum, m_value.unit()); }
    void setUnit(QPrinter::Unit unit);
    void setRange(double max, double min)
    {
        setMaximum(max);
        setMinimum(min);
    }
    void setRange(Length max, Length min)
    {
        m_maximum = max;
        m_minimum = min;
    }
    void setSingleStep(double s) { m_singleStep = s; }
    void setDecimals(int d);
    void setValue(Length value);

protected:
    StepEnabled stepEnabled() const override;

private Q_SLOTS:
    void updateValue();
    void updateEdit();

private:
    Length m_value;
    Length m_maximum;
    Length m_minimum;
    double m_singleStep;
    int m_decimals;
};
