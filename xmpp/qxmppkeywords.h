#pragma once

// QXmpp's logger header spells Qt's "emit" keyword in inline code, and the
// tree builds with the keywords off. Include this before any QXmpp header.
#ifndef emit
#define emit Q_EMIT
#include <QXmppLogger.h>
#undef emit
#else
#include <QXmppLogger.h>
#endif
