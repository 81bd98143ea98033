/*
 * Gives typed, named access to the values of one client record. No property has a field of its
 * own: each accessor passes a fixed index to one ActionValues object, and that index must be the
 * attribute's position in the table the constructor binds. Reading and writing XML go through the
 * same object, so a value set here is what toXml writes.
 */
#pragma once

#include "xmpp/iqaction.h"

namespace xmpp::iq {

// One participant of a meeting as the signalling IQs carry it: on a
// "marquel-client" element of its own, or on the element a kind has open.
// A label missing on the element keeps the value it had.
class MarquelClient
{
public:
    MarquelClient();

    // The accessor's type must fit the attribute's form, as texts and numbers are stored apart:
    // text(3) would stay empty, because width is kept as a number.
    QString clientJid() const { return m_values.text(0); }
    void setClientJid(const QString& value) { m_values.setText(0, value); }
    QString uid() const { return m_values.text(1); }
    void setUid(const QString& value) { m_values.setText(1, value); }
    QString name() const { return m_values.text(2); }
    void setName(const QString& value) { m_values.setText(2, value); }
    // Numbers are written even when unset, so a new record sends -1 here.
    int width() const { return m_values.number(3); }
    void setWidth(int value) { m_values.setNumber(3, value); }
    int height() const { return m_values.number(4); }
    void setHeight(int value) { m_values.setNumber(4, value); }
    QString deviceType() const { return m_values.text(5); }
    void setDeviceType(const QString& value) { m_values.setText(5, value); }
    QString deviceOs() const { return m_values.text(6); }
    void setDeviceOs(const QString& value) { m_values.setText(6, value); }
    bool receiver() const { return m_values.flag(7); }
    void setReceiver(bool value) { m_values.setFlag(7, value); }
    bool activeDisplay() const { return m_values.flag(8); }
    void setActiveDisplay(bool value) { m_values.setFlag(8, value); }
    // For the three labels, an attribute that is present but empty clears the value. An empty
    // label is not written, and a record reading that element takes it as unchanged.
    QString screenLabel() const { return m_values.text(9); }
    void setScreenLabel(const QString& value) { m_values.setText(9, value); }
    QString cameraLabel() const { return m_values.text(10); }
    void setCameraLabel(const QString& value) { m_values.setText(10, value); }
    QString audioLabel() const { return m_values.text(11); }
    void setAudioLabel(const QString& value) { m_values.setText(11, value); }
    int rotate() const { return m_values.number(12); }
    void setRotate(int value) { m_values.setNumber(12, value); }
    bool mutedScreen() const { return m_values.flag(13); }
    void setMutedScreen(bool value) { m_values.setFlag(13, value); }
    // True in a new record, but false after reading an element that lacks "muted-mic", since
    // initial values do not return on a read.
    bool mutedMic() const { return m_values.flag(14); }
    void setMutedMic(bool value) { m_values.setFlag(14, value); }
    bool touchbackControl() const { return m_values.flag(15); }
    void setTouchbackControl(bool value) { m_values.setFlag(15, value); }
    int teacher() const { return m_values.number(16); }
    void setTeacher(int value) { m_values.setNumber(16, value); }
    int connectionStatus() const { return m_values.number(17); }
    void setConnectionStatus(int value) { m_values.setNumber(17, value); }

    // The element's tag is not checked, which lets a kind pass its own open element. A null
    // element changes nothing.
    void fromXml(const QDomElement& element);
    // Inside a "marquel-client" element of its own when wrapped.
    void toXml(QXmlStreamWriter* writer, bool wrapped) const;

private:
    // Copies of a record have separate values but point to the same table.
    ActionValues m_values;
};

} // namespace xmpp::iq
