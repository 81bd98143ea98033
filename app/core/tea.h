#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace nuvel {

// Enciphers a short ASCII text into the hexadecimal client token that the
// update server deciphers. The round function is this exchange's own variant,
// not the published one, and the result is deterministic: the token only
// identifies a receiver build, it proves nothing and grants nothing.
class TEA : public QObject
{
    Q_OBJECT

public:
    // key: the deployment's shared key, 16 printable ASCII characters
    // (configuration "rest/clienttokenkey").
    explicit TEA(const QString& key, QObject* parent = nullptr);

    // Lower-case hex: the character count, then the enciphered 8-byte blocks.
    // Empty when the key is not provisioned or the text is not ASCII.
    Q_INVOKABLE QString encrypt(const QString& data) const;

    // Whether the key is 16 printable ASCII characters.
    static bool isValidKey(const QString& key);

private:
    quint32 k[4] = {0, 0, 0, 0};
    bool keyValid = false;
};

} // namespace nuvel
