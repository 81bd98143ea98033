#pragma once

#include <QRegularExpressionValidator>
#include <QString>

namespace nuvel {

// A regular-expression validator that QML can ask about one text at a time
// (creatable type "QVRegExpValidator"): writing `input` validates it against
// the whole expression; `acceptableInput` holds the answer. A text that only
// begins a match is not acceptable. GUI thread.
class QVRegExpValidator : public QRegularExpressionValidator
{
    Q_OBJECT
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool acceptableInput READ acceptableInput NOTIFY acceptableInputChanged)

public:
    explicit QVRegExpValidator(QObject* parent = nullptr);

    QString input() const { return m_input; }
    void setInput(const QString& input);
    bool acceptableInput() const { return m_acceptableInput; }

Q_SIGNALS:
    void inputChanged();
    void acceptableInputChanged();

private:
    void revalidate();

    QString m_input;
    bool m_acceptableInput = false;
};

} // namespace nuvel
