#pragma once

#include <QString>

// Rich text from clients or from stored boards may name pictures and other
// resources; shown on the shared screen they would be fetched from files or
// the network. This filter drops every <img> and every resource reference
// other than qrc:, before the text reaches an editor.
class HtmlResourceFilter
{
public:
    // Plain text unchanged; rich text as the HTML of its cleaned document.
    static QString clean(const QString& html);
};
