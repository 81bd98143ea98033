#pragma once

#include <QThread>

// Checks that a slot pinned to its object's thread really runs there. Debug
// builds (and so the sanitizer builds) stop at the first call from elsewhere.
#define LUMARO_ASSERT_OWN_THREAD(object)                                                   \
    Q_ASSERT_X(QThread::currentThread() == (object)->thread(), Q_FUNC_INFO,               \
               "called outside the thread of its object")
