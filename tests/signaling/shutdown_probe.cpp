// Runs the signalling thread the way the program does and simply exits: the
// thread must be joined, and its messenger deleted on it, while the
// application object goes away, with signalling objects both dying before
// the application and outliving it (a function-local static).
#include "signaling/signalinginterface.h"
#include "signaling/signalinginterfaceprivate.h"

#include "testmessenger.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdio>
#include <cstdlib>

namespace {

void checkAtExit()
{
    if (TestMessenger::destroyedOnOwnThread != 1 || TestMessenger::destroyedElsewhere != 0) {
        std::fprintf(stderr, "probe: messenger not deleted on the signalling thread (%d, %d)\n",
                     int(TestMessenger::destroyedOnOwnThread), int(TestMessenger::destroyedElsewhere));
        std::_Exit(2);
    }
    std::fprintf(stderr, "probe: clean exit\n");
}

nuvel::SignalingInterface& singleton()
{
    static nuvel::SignalingInterface instance;
    return instance;
}

} // namespace

int main(int argc, char** argv)
{
    std::atexit(checkAtExit);
    QCoreApplication app(argc, argv);
    nuvel::SignalingInterfacePrivate::setMessengerFactory([] { return std::make_unique<TestMessenger>(); });

    nuvel::SignalingInterface member;
    singleton();
    if (!waitFor([] {
            auto* thread = nuvel::SignalingInterfacePrivate::instance();
            return thread && thread->isMessengerReady();
        }))
        return 1;
    auto* messenger = qobject_cast<TestMessenger*>(nuvel::SignalingInterfacePrivate::instance()->messenger());
    if (!member.send(QJsonObject {{"subject", "connect"}}) || !singleton().send(QJsonObject {{"subject", "connect"}}))
        return 1;
    if (!waitFor([&] { return messenger->sentMessages().size() == 2; }))
        return 1;
    return 0;
}
