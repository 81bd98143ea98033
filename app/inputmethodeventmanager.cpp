/*
 * Turns an item into a target for the input method: once its flag is set, text that the keyboard
 * commits leaves as a signal, and a query for hints is answered with no predictive text.
 */
#include "app/inputmethodeventmanager.h"

#include <QDebug>
#include <QInputMethodEvent>
#include <QMetaEnum>

namespace nuvel {

InputMethodEventManager::InputMethodEventManager(QQuickItem* parent)
    : QQuickItem(parent)
{
}

void InputMethodEventManager::activeInputMethod()
{
    setFlag(QQuickItem::ItemAcceptsInputMethod, true);
}

QVariant InputMethodEventManager::inputMethodQuery(Qt::InputMethodQuery query, const QVariant& argument) const
{
    const char* name = QMetaEnum::fromType<Qt::InputMethodQuery>().valueToKey(query);
    qWarning() << Q_FUNC_INFO << (name ? name : "unknown query") << argument;
    return QQuickItem::inputMethodQuery(query);
}

QVariant InputMethodEventManager::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImHints) {
        qDebug() << Q_FUNC_INFO << "Keyboard is asking for mode, sending no predictive mode";
        return QVariant(int(Qt::ImhNoPredictiveText));
    }
    return QQuickItem::inputMethodQuery(query);
}

void InputMethodEventManager::inputMethodEvent(QInputMethodEvent* event)
{
    // An event that only updates the text being composed has an empty commit string and emits
    // nothing; it is accepted all the same.
    if (!event->commitString().isEmpty())
        Q_EMIT commitedText(event->commitString());
    event->accept();
}

} // namespace nuvel
