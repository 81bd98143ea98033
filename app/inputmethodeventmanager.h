#pragma once

#include <QQuickItem>
#include <QVariant>

namespace nuvel {

// A QML item that receives committed text from the input method (the virtual
// keyboard) and asks it for no predictive text. GUI thread.
class InputMethodEventManager : public QQuickItem
{
    Q_OBJECT

public:
    explicit InputMethodEventManager(QQuickItem* parent = nullptr);

    // Lets the item receive input-method events.
    Q_INVOKABLE void activeInputMethod();
    // QML's view of a query; the argument is only logged.
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, const QVariant& argument) const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

Q_SIGNALS:
    void commitedText(const QString& text);

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
};

} // namespace nuvel
