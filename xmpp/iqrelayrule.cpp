/*
 * Maps a relay rule and an IQ type to pass or drop; an unknown rule value drops the IQ.
 */
#include "xmpp/iqrelayrule.h"

namespace xmpp {

bool IqRelayRule::passes(Rule rule, QXmppIq::Type type) {
  switch (rule) {
  case Request:
  case AcknowledgedRequest:
    return type == QXmppIq::Get || type == QXmppIq::Set;
  case ResultOnly:
    return type == QXmppIq::Result;
  case NotResult:
    return type != QXmppIq::Result;
  case Always:
    return true;
  }
  return false;
}

} // namespace xmpp
