#pragma once

#include <QXmppIq.h>

namespace xmpp {

// Which received IQs of one kind the client passes on to its user, by the
// IQ's type, and whether it answers them itself first.
class IqRelayRule {
public:
  enum Rule {
    // Requests only: get and set pass, error and result are dropped.
    Request,
    // Requests only; the user of the signal answers each with an empty result
    // of its kind once it has checked the sender.
    AcknowledgedRequest,
    // Results only.
    ResultOnly,
    // Everything except results.
    NotResult,
    // Every type.
    Always,
  };

  static bool passes(Rule rule, QXmppIq::Type type);
  static bool acknowledges(Rule rule) { return rule == AcknowledgedRequest; }
};

} // namespace xmpp
