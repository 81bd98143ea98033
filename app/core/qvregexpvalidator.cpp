#include "app/core/qvregexpvalidator.h"

namespace nuvel {

QVRegExpValidator::QVRegExpValidator(QObject* parent)
    : QRegularExpressionValidator(parent)
{
    // A new expression may change the answer for the text already given.
    connect(this, &QRegularExpressionValidator::regularExpressionChanged, this, &QVRegExpValidator::revalidate);
}

void QVRegExpValidator::setInput(const QString& input)
{
    if (input == m_input)
        return;
    m_input = input;
    revalidate();
    Q_EMIT inputChanged();
}

void QVRegExpValidator::revalidate()
{
    // validate() may adjust its arguments; the stored text stays as written.
    QString text = m_input;
    int position = 0;
    // The base class matches the expression anchored over the whole text.
    const bool acceptable = validate(text, position) == QValidator::Acceptable;
    if (acceptable == m_acceptableInput)
        return;
    m_acceptableInput = acceptable;
    Q_EMIT acceptableInputChanged();
}

} // namespace nuvel
