#pragma once

namespace nuvel {

// Usage events of the settings and the translations, which sit below the
// analytics layer: the program installs the reporter at start-up; without one
// nothing is reported. GUI thread only.
class UsageReporter
{
public:
    virtual ~UsageReporter() = default;

    virtual void floatingIdSwitchedOn() = 0;
    virtual void languageChanged() = 0;

    // Not owned; it must outlive its installation. nullptr removes it.
    static void install(UsageReporter* reporter);
    static UsageReporter* installed();
};

} // namespace nuvel
