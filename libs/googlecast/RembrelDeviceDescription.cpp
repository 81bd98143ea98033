/*
 * Builds the text of the HTTP answers that describe this device to a client. WebAnswer parses the
 * request line, picks the 404 text or the XML description, and fills in the address, name and id
 * it is given. It does no socket work and keeps no state between calls.
 */
#include "libs/googlecast/RembrelDeviceDescription.h"

#include <cstdio>
#include <cstring>

#include "libs/runtime/text.h"

namespace orvanti::rembrel::sdk {

// The Content-Length of 14 counts the 13 characters of the body text and its newline; change them
// together.
const char kNotFoundAnswer[]
    = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 14\r\n\r\n404 Not Found\n";

std::string UdnFromDeviceId(const std::string& deviceId)
{
    std::string hex = deviceId;
    // Padding or cutting to 32 digits keeps the substr calls below in range for a short id. The id
    // 0123456789abcdef0123456789abcdef gives uuid:01234567-89ab-cdef-0123-456789abcdef.
    hex.resize(32, '0');
    return "uuid:" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-"
           + hex.substr(20, 12);
}

std::string WebAnswer(const char* request, const std::string& localAddress, const std::string& friendlyName,
                      const std::string& deviceId, const std::string& scpdUrl)
{
    char method[64] = {};
    char path[256] = {};
    char version[256] = {};
    // Each width is one less than its array, leaving room for the terminator. Two fields suffice,
    // so a request line without a version is still answered.
    if (!request || std::sscanf(request, "%63s %255s %255s", method, path, version) < 2)
        return {};
    if (!std::strstr(path, "/ssdp/device-desc.xml"))
        return kNotFoundAnswer;
    const std::string base = "http://" + localAddress + ":" + std::to_string(kWebPort);
    // The name is cut before it is escaped, since a later cut could split an entity such as &amp;
    // in two.
    const std::string name = XmlEscape(CutUtf8(friendlyName, kDescriptionNameLimit));
    // No Content-Length is sent, so the client takes the body to end when the connection closes.
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: application/xml\r\n"
           "Application-URL: " + base + "/apps/\r\n"
           "\r\n"
           "<?xml version=\"1.0\"?>\r\n"
           "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\r\n"
           "  <specVersion>\r\n"
           "\t<major>1</major>\r\n"
           "\t<minor>0</minor>\r\n"
           "  </specVersion>\r\n"
           "  <URLBase>" + base + "</URLBase>\r\n"
           "  <device>\r\n"
           "\t<deviceType>urn:dial-multiscreen-org:device:dial:1</deviceType>\r\n"
           "\t<friendlyName>" + name + "</friendlyName>\r\n"
           "\t<manufacturer>Google Inc.</manufacturer>\r\n"
           "\t<modelName>Eureka Dongle</modelName>\r\n"
           "\t<UDN>" + UdnFromDeviceId(deviceId) + "</UDN>\r\n"
           "\t<iconList>\r\n"
           "\t  <icon>\r\n"
           "\t\t<mimetype>image/png</mimetype>\r\n"
           "\t\t<width>98</width>\r\n"
           "\t\t<height>55</height>\r\n"
           "\t\t<depth>32</depth>\r\n"
           "\t\t<url>/setup/icon.png</url>\r\n"
           "\t  </icon>\r\n"
           "\t</iconList>\r\n"
           "\t<serviceList>\r\n"
           "\t  <service>\r\n"
           "\t\t<serviceType>urn:dial-multiscreen-org:service:dial:1</serviceType>\r\n"
           "\t\t<serviceId>urn:dial-multiscreen-org:serviceId:dial</serviceId>\r\n"
           "\t\t<controlURL>/ssdp/notfound</controlURL>\r\n"
           "\t\t<eventSubURL>/ssdp/notfound</eventSubURL>\r\n"
           "\t\t<SCPDURL>" + XmlEscape(scpdUrl) + "</SCPDURL>\r\n"
           "\t  </service>\r\n"
           "\t</serviceList>\r\n"
           "  </device>\r\n"
           "</root>\r\n";
}

} // namespace orvanti::rembrel::sdk
