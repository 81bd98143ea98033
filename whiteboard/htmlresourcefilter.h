#pragma once

#include <QString>

// Rich text from clients or from stored boards may name pictures and other
// resources; shown on the shared screen they would be fetched from files or
// the network. This filter drops every <img> and every resource reference
// other than qrc:, before the text reaches an editor.
class HtmlResourceFilter
{
public:
    // The text unchanged when it names no resource, else the cleaned HTML.
    static QString clean(const QString& html);
};
