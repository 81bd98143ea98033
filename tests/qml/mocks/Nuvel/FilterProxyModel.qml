import QtQml.Models 2.15
import "Calls.js" as Calls

// The rows a tab shows; tests fill them with the roles of the real list.
ListModel {
    property int numItems: count

    function setFilterMediaType(types) { Calls.record("FilterProxyModel.setFilterMediaType", JSON.stringify(types)) }
}
