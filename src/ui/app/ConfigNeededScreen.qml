import QtQuick
import Kivo.Kit
import Kivo.App

// Shown instead of sign-in when no account service is configured.
StatusScaffold {
    KitIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: "key"
        size: 40
        color: Theme.accent
    }

    KitLabel {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: L10n.backendNotConfigured
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.pointSize: 17
        font.bold: true
    }

    KitLabel {
        objectName: "configNeededBody"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: L10n.backendConfigHint
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }
}
