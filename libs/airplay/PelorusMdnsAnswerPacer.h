// How often the own multicast DNS responder answers: a question for the same
// record is answered at most once a second on each interface, so a flood of
// questions never becomes a flood of multicast answers. No sockets and no
// clock of its own: the responder passes the time.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace orvanti::pelorus::sdk {

class MdnsAnswerPacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kInterval = std::chrono::seconds(1);
    // Records answered within the interval that are remembered; the oldest
    // goes first when more are.
    static constexpr size_t kMaxRemembered = 64;

    // True when `record` may be answered on the interface at `now`; it then
    // counts as answered there.
    bool Allow(unsigned interfaceIndex, const std::string& record, Clock::time_point now);

private:
    struct Answered {
        unsigned interfaceIndex;
        std::string record;
        Clock::time_point at;
    };
    std::vector<Answered> answered_;
    bool fullLogged_ = false;
};

} // namespace orvanti::pelorus::sdk
