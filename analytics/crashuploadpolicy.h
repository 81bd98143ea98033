#pragma once

namespace nuvel {

// What happens to a crash report after one upload attempt.
class CrashUploadPolicy
{
public:
    enum class Outcome {
        Delivered, // delete the report
        Refused,   // refused for good: delete it and say so
        Retry,     // keep it for the next start
    };

    // httpStatus 0: no answer (connection failed, time-out, TLS failure).
    static Outcome decide(int httpStatus);
};

} // namespace nuvel
