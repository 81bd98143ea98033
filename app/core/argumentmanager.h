#pragma once

#include <QObject>
#include <QStringList>

namespace nuvel {

// The process's command-line switches, as the entry point hands them over.
// GUI thread.
class ArgumentManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool windowed READ windowed NOTIFY windowedChanged)

public:
    static ArgumentManager* instance();

    void setArguments(const QStringList& arguments);
    // "-w" (exactly, case-sensitive): show the main window not full screen.
    bool windowed() const;

Q_SIGNALS:
    void windowedChanged();

private:
    ArgumentManager() = default;

    QStringList arguments;
};

} // namespace nuvel
