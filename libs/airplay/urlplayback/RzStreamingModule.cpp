#include "libs/airplay/urlplayback/RzStreamingModule.h"

namespace orvanti::pelorus::sdk {

RzStreamingModule::~RzStreamingModule() = default;

} // namespace orvanti::pelorus::sdk
