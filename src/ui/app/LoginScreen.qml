import QtQuick
import QtQuick.Controls.Basic
import Kivo.Kit
import Kivo.App

// Sign-in by SMS code in two steps: the phone number, then the code texted to it. Only answers to requests this
// screen made are shown; a successful verification shows nothing, as the gate then replaces the screen.
StatusScaffold {
    id: root
    objectName: "loginScreen"

    // 1: the phone number; 2: the code.
    property int step: 1
    // The banner: a text given with showBanner (the service's own words), or the confirmation that a code went out,
    // which is the screen's own and so follows a switch of language while it is shown.
    property string bannerText: ""
    property bool bannerIsError: false
    property bool bannerCodeSent: false
    // The request whose answer this screen waits for: "send", "resend", "verify" or "".
    property string pending: ""

    maxCardWidth: 400
    enterDuration: 350

    Component.onCompleted: phoneField.forceActiveFocus()

    function showBanner(text, isError) {
        bannerText = text
        bannerIsError = isError
        bannerCodeSent = false
    }

    function showCodeSent() {
        bannerText = ""
        bannerIsError = false
        bannerCodeSent = true
    }

    function clearBanner() {
        bannerText = ""
        bannerCodeSent = false
    }

    function submit() {
        clearBanner()
        if (step === 1) {
            pending = "send"
            Auth.sendCode(phoneField.text)
        } else {
            pending = "verify"
            Auth.verify(phoneField.text, codeField.text)
        }
    }

    function resend() {
        clearBanner()
        pending = "resend"
        Auth.sendCode(phoneField.text)
    }

    function changeNumber() {
        // An answer still on its way concerns the number being given up.
        pending = ""
        codeField.text = ""
        clearBanner()
        step = 1
        phoneField.forceActiveFocus()
    }

    // After an answer the field of the current step takes the focus back, once the fields are enabled again.
    Timer {
        id: refocusSoon
        interval: 0
        onTriggered: {
            if (root.step === 1)
                phoneField.forceActiveFocus()
            else
                codeField.forceActiveFocus()
        }
    }

    Connections {
        target: Auth

        function onCodeRequestFinished(error, message) {
            if (root.pending !== "send" && root.pending !== "resend")
                return
            const resent = root.pending === "resend"
            root.pending = ""
            // A code that went out is confirmed in the screen's own words, in the interface language.
            if (error !== "") {
                root.showBanner(error, true)
            } else if (resent) {
                root.showCodeSent()
            } else if (message !== "") {
                root.step = 2
                root.showCodeSent()
            }
            refocusSoon.restart()
        }

        function onVerifyFinished(error, message) {
            if (root.pending !== "verify")
                return
            root.pending = ""
            if (error !== "")
                root.showBanner(error, true)
            else if (message !== "")
                root.showBanner(message, false)
            refocusSoon.restart()
        }
    }

    BrandOrb {
        anchors.horizontalCenter: parent.horizontalCenter
        size: 56

        SequentialAnimation on scale {
            loops: Animation.Infinite
            NumberAnimation { from: 1; to: 1.08; duration: 2400; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 1.08; to: 1; duration: 2400; easing.type: Easing.InOutQuad }
        }
    }

    // Room for the orb's halo above the title.
    Item {
        width: 1
        height: 4
    }

    KitLabel {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: L10n.signInTitle
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.pointSize: 22
        font.bold: true
    }

    KitLabel {
        objectName: "loginSubtitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        lineHeight: 1.25
        text: {
            void L10n.languageCode
            return root.step === 1 ? L10n.signInPhoneIntro : L10n.signInCodeIntro(Auth.normalizedPhone(phoneField.text))
        }
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }

    Item {
        width: 1
        height: 4
    }

    GlassField {
        id: phoneField
        objectName: "phoneField"
        width: parent.width
        label: L10n.phoneNumber
        placeholderText: "13800000000"
        inputMethodHints: Qt.ImhDialableCharactersOnly
        leadingIcon: "phone"
        enterKeyType: Qt.EnterKeySend
        enabled: root.step === 1 && !Auth.busy
        onSubmitted: {
            if (!Auth.busy)
                root.submit()
        }
    }

    GlassField {
        id: codeField
        objectName: "codeField"
        width: parent.width
        visible: root.step === 2
        label: L10n.verificationCode
        placeholderText: L10n.codeFieldHint
        inputMethodHints: Qt.ImhDigitsOnly
        leadingIcon: "lock"
        enterKeyType: Qt.EnterKeyGo
        enabled: !Auth.busy
        onVisibleChanged: {
            if (visible)
                forceActiveFocus()
        }
        onSubmitted: {
            if (!Auth.busy)
                root.submit()
        }
    }

    Item {
        width: parent.width
        height: Math.max(changeNumberLink.implicitHeight, resendLink.implicitHeight)
        visible: root.step === 2

        TextLink {
            id: changeNumberLink
            objectName: "changeNumber"
            anchors.left: parent.left
            text: L10n.changeNumber
            onClicked: root.changeNumber()
        }

        TextLink {
            id: resendLink
            objectName: "resendCode"
            anchors.right: parent.right
            text: L10n.resendCode
            onClicked: root.resend()
        }
    }

    MessageBanner {
        id: banner
        objectName: "messageBanner"
        width: parent.width
        visible: text !== ""
        text: root.bannerCodeSent ? L10n.codeSentBySms : root.bannerText
        isError: root.bannerIsError
        // Each new message fades in, not only the first one.
        onTextChanged: {
            if (text !== "")
                fadeIn.restart()
        }

        NumberAnimation {
            id: fadeIn
            target: banner
            property: "opacity"
            from: 0
            to: 1
            duration: 200
        }
    }

    Item {
        width: 1
        height: 4
    }

    PrimaryButton {
        objectName: "primaryButton"
        width: parent.width
        fullWidth: true
        busy: Auth.busy
        action: Action {
            text: root.step === 1 ? L10n.sendCode : L10n.verifyAndSignIn
            onTriggered: root.submit()
        }
    }
}
