// A host program built the way a product outside this tree builds one: only
// the library's public folder on the include path, linked to the shared
// library. It creates the control object with a host interface of its own.
#include <cstdio>
#include <string>

#include "PelorusApi.h"

using namespace orvanti::pelorus::sdk;

namespace {

class Host : public PelorusInterface {
public:
    PelorusConnectionInterface* CBClientJoin(const std::string&, const std::wstring&, const std::string&,
                                             const std::string&) override
    {
        return nullptr;
    }
    void CBClientDrop(PelorusConnectionInterface*) override {}
    void CBUnAuthorizedClient(const std::string&, const std::wstring&, const std::string&) override {}
};

} // namespace

int main()
{
    Host host;
    PelorusApi api;
    // Before Init the control object refuses; nothing listens.
    if (api.SetDisconnectThreshold(30) == 0 && api.RemoveClient("none") == 0) {
        std::puts("the control object accepted calls before Init");
        return 1;
    }
    PelorusFrameBuffer buffer;
    std::printf("host built against the public headers: frame buffer of %zu bytes\n", sizeof(buffer));
    return 0;
}
