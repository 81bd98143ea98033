import QtQuick 2.15
import "."

// The primary colours are CustomButton's own.
CustomButton {
    borderWidth: Style.primaryButtonBorderWidth
}
