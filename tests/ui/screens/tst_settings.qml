import QtQuick
import QtQuick.Templates as T
import QtTest
import Kivo.Kit
import Kivo.App
import Kivo.App.Actions
import Kivo.Testing

// The settings dialog over real stores, signed out (the fixture's account service never answers): how a profile
// save stores what the panel holds, and the choices that apply at once.
Item {
    id: host
    width: 1120
    height: 720

    Component {
        id: shellComponent
        KivoShell {
            anchors.fill: parent
        }
    }

    TestCase {
        id: test
        name: "Settings"
        when: windowShown

        property var shell: null
        readonly property Item overlay: T.Overlay.overlay

        function init() {
            Fixture.reset()
            shell = createTemporaryObject(shellComponent, host)
            verify(shell)
        }

        function cleanup() {
            // Qt keeps decoded pictures in its cache to the end, where the leak check counts them: nothing shows
            // one any more once the avatars are cleared, and the window then lets the cache go.
            Fixture.setAvatar("", "")
            const open = findChild(overlay, "settingsBody")
            if (open) {
                open.removeAvatar()
                open.closeRequested()
            }
            tryVerify(() => findChild(overlay, "settingsBody") === null)
            host.Window.window.releaseResources()
        }

        function openDialog() {
            const dialog = ShellPopups.showSettingsDialog(shell)
            tryVerify(() => dialog.opened)
            return dialog
        }

        // Anything on the popups over the window: the settings and the question before deleting the account.
        function find(name) {
            const item = findChild(overlay, name)
            verify(item, "no item named " + name)
            return item
        }

        function save() {
            mouseClick(find("saveProfile"))
        }

        function expectStatus(text, good) {
            tryCompare(find("settingsStatusText"), "text", text)
            compare(find("settingsBody").statusGood, good)
        }

        function test_opensFromTheSidebar_data() {
            return [
                { tag: "account card", item: "accountCard" },
                { tag: "settings entry", item: "settingsAction" },
            ]
        }

        function test_opensFromTheSidebar(data) {
            const entry = findChild(shell, data.item)
            verify(entry)
            mouseClick(entry)
            tryVerify(() => findChild(overlay, "settingsBody") !== null)
            find("closeSettings").clicked()
            tryVerify(() => findChild(overlay, "settingsBody") === null)
        }

        // Signed out nothing is uploaded, which is no error: the profile is stored locally all the same.
        function test_saveSignedOutStoresTheProfile_data() {
            return [
                { tag: "no picture", picture: false },
                { tag: "a picked picture", picture: true },
            ]
        }

        function test_saveSignedOutStoresTheProfile(data) {
            const picture = data.picture ? Fixture.writeImage("picked/me.png", 40, 30, "#3366cc") : ""
            openDialog()
            find("displayNameField").text = "  Grace  "
            find("birthdayField").text = " 1906-12-09 "
            if (data.picture) {
                // The picked picture is framed in the crop dialog first, then written as the avatar file.
                find("settingsBody").takePhoto(picture)
                tryVerify(() => findChild(overlay, "avatarCropConfirm") !== null)
                mouseClick(findChild(overlay, "avatarCropConfirm"))
                tryVerify(() => find("settingsAvatar").showsImage)
                verify(find("removePhoto").visible)
                // Nothing is stored before "Save".
                compare(Fixture.storedSettings().avatarPath, "")
            }
            save()
            expectStatus("Profile saved", true)
            const stored = Fixture.storedSettings()
            compare(stored.displayName, "Grace")
            compare(stored.birthday, "1906-12-09")
            if (data.picture)
                verify(stored.avatarPath.endsWith("/Kivo/my_avatar.jpg"), stored.avatarPath)
            else
                compare(stored.avatarPath, "")
            compare(stored.avatarUrl, "")
        }

        function test_removeThenSaveClearsThePicture() {
            const picture = Fixture.writeImage("Kivo/my_avatar.jpg", 64, 64, "#cc3366")
            Fixture.setAvatar(picture, "https://avatars.invalid/ada.jpg")
            openDialog()
            verify(find("removePhoto").visible)
            find("removePhoto").clicked()
            verify(!find("removePhoto").visible)
            compare(find("settingsAvatar").sourceKind, AvatarSource.Initials)
            compare(Fixture.storedSettings().avatarPath, picture)
            save()
            expectStatus("Profile saved", true)
            compare(Fixture.storedSettings().avatarPath, "")
            compare(Fixture.storedSettings().avatarUrl, "")
            verify(Fixture.fileExists(picture))
        }

        function test_deviceNameIsNormalisedOnSave_data() {
            return [
                // 60 characters with a blank at the 48th place: the first 48 are kept, that blank dropped too.
                { tag: "60 characters", entered: "K".repeat(47) + " " + "L".repeat(12), stored: "K".repeat(47) },
                { tag: "brackets and tabs", entered: " Studio<PC>\tnorth ", stored: "Studio PC north" },
            ]
        }

        function test_deviceNameIsNormalisedOnSave(data) {
            openDialog()
            find("deviceNameField").text = data.entered
            save()
            expectStatus("Profile saved", true)
            compare(Fixture.deviceName(), data.stored)
            compare(find("deviceNameField").text, data.stored)
        }

        function test_languageAndTransparencyApplyAtOnce() {
            openDialog()
            const box = find("languageBox")
            compare(box.currentIndex, 0)
            box.activated(1)
            compare(Fixture.storedSettings().languageCode, "zh")
            tryCompare(find("saveProfile"), "text", "保存")

            const glass = find("reduceEffectsSwitch")
            verify(!glass.checked)
            const scroller = find("settingsScroller")
            scroller.contentY = scroller.contentHeight - scroller.height
            mouseClick(glass)
            verify(GlassConfig.reduceEffects)
            compare(Fixture.storedSettings().reduceEffects, true)
            // The switch follows the flag, whoever sets it.
            GlassConfig.reduceEffects = false
            verify(!glass.checked)
        }

        function test_languagePickerShowsEnglishUnlessChinese_data() {
            return [
                { tag: "zh", code: "zh", index: 1 },
                { tag: "en", code: "en", index: 0 },
                { tag: "an unknown code", code: "fr", index: 0 },
            ]
        }

        function test_languagePickerShowsEnglishUnlessChinese(data) {
            Fixture.setLanguage(data.code)
            openDialog()
            compare(find("languageBox").currentIndex, data.index)
        }

        // Signed out the service refuses at once; the refusal shows and the panel stays.
        function test_accountDeletionFailureIsShown() {
            openDialog()
            compare(find("emailRow").badgeText, "-")
            const body = find("settingsBody")
            find("deleteAccount").clicked()
            tryVerify(() => findChild(overlay, "deleteAccountConfirm") !== null)
            find("deleteAccountConfirm").clicked()
            tryVerify(() => find("settingsStatusText").text.startsWith("Account deletion failed: "))
            verify(!find("settingsBody").statusGood)
            verify(find("settingsBody") === body)
        }
    }
}
