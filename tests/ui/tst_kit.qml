import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import QtTest
import Kivo.Kit

Item {
    id: root
    width: 640
    height: 480

    Rectangle {
        id: backdrop
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#402a80" }
            GradientStop { position: 1; color: "#101018" }
        }
    }

    Component { id: sectionLabel; SectionLabel {} }
    Component { id: primaryButton; PrimaryButton { text: "Continue" } }
    Component { id: ghostButton; GhostButton { text: "Later" } }
    Component { id: roundIconButton; RoundIconButton { iconName: "close"; toolTipText: "Close" } }
    Component { id: action; Action {} }
    Component { id: avatar; KivoAvatar { size: 40 } }
    Component { id: kitIcon; KitIcon { color: "#ff0000" } }
    Component { id: glassField; GlassField {} }
    Component {
        id: glass
        GlassSurface {
            width: 200
            height: 120
            source: backdrop
            Text { text: "inside" }
        }
    }
    Component {
        id: titledWindow
        Window {
            width: 400
            height: 300
            color: Theme.background
            WindowTitleBar { width: parent.width }
        }
    }

    Component {
        id: resizableWindow
        Window {
            property alias frame: frame
            width: 400
            height: 300
            color: Theme.background
            WindowTitleBar { width: parent.width }
            WindowResizeFrame { id: frame }
        }
    }

    SignalSpy { id: clickedSpy; signalName: "clicked" }
    SignalSpy { id: resizeSpy; signalName: "resizeRequested" }
    SignalSpy { id: triggeredSpy; signalName: "triggered" }

    TestCase {
        name: "Kit"
        when: windowShown

        function cleanup() {
            GlassConfig.reduceEffects = false
            clickedSpy.clear()
            triggeredSpy.clear()
            resizeSpy.clear()
        }

        function findNamed(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            const kids = item.children !== undefined ? item.children : []
            for (let i = 0; i < kids.length; ++i) {
                const found = findNamed(kids[i], name)
                if (found)
                    return found
            }
            return null
        }

        // The box around the pure red pixels of an icon drawn in red over the (red-free) backdrop.
        function inkBox(icon) {
            const image = grabImage(icon)
            let box = null
            for (let y = 0; y < image.height; ++y) {
                for (let x = 0; x < image.width; ++x) {
                    const c = image.pixel(x, y)
                    if (c.r < 0.75 || c.g > 0.25 || c.b > 0.25)
                        continue
                    if (!box)
                        box = { left: x, top: y, right: x, bottom: y, count: 0 }
                    box.left = Math.min(box.left, x)
                    box.right = Math.max(box.right, x)
                    box.top = Math.min(box.top, y)
                    box.bottom = Math.max(box.bottom, y)
                    ++box.count
                }
            }
            return box
        }

        function test_iconDrawsEveryName_data() {
            const probe = kitIcon.createObject(root)
            const rows = probe.names.map(n => ({ tag: n, name: n }))
            probe.destroy()
            return rows
        }

        // A path string that does not parse draws nothing, and a path that ignores the scale stays 24 px wide.
        function test_iconDrawsEveryName(data) {
            failOnWarning(/./)
            const icon = createTemporaryObject(kitIcon, root, { name: data.name, size: 24, x: 10, y: 10 })
            verify(icon.knownName)
            compare(icon.implicitWidth, 24)
            waitForRendering(icon)
            const small = inkBox(icon)
            verify(small !== null, "nothing drawn")
            verify(small.count >= 6, `only ${small.count} pixels drawn`)

            icon.size = 48
            compare(icon.implicitHeight, 48)
            waitForRendering(icon)
            const large = inkBox(icon)
            verify(large !== null)
            // Round caps add half a stroke at each end, so the ink grows a little more than twice.
            for (const [what, at24, at48] of [["width", small.right - small.left, large.right - large.left],
                                              ["height", small.bottom - small.top, large.bottom - large.top]]) {
                verify(Math.abs(at48 - 2 * at24) <= Math.max(3, at24 / 2),
                       `${what} is ${at24} px at size 24 but ${at48} px at size 48`)
            }
        }

        function test_iconUnknownNameDrawsNothingAndWarnsOnce_data() {
            return [
                { tag: "text glyph", name: "☎" },
                { tag: "near miss", name: "Close" },
                { tag: "object key", name: "toString" },
            ]
        }

        function test_iconUnknownNameDrawsNothingAndWarnsOnce(data) {
            const warning = new RegExp(`no icon named "${data.name}"`)
            ignoreWarning(warning)
            failOnWarning(/./)
            const icon = createTemporaryObject(kitIcon, root, { name: data.name, size: 24, x: 10, y: 10 })
            verify(!icon.knownName)
            waitForRendering(icon)
            compare(inkBox(icon), null)

            // Once a real name is set the icon draws; going back to the unknown name warns again.
            icon.name = "plus"
            waitForRendering(icon)
            verify(inkBox(icon) !== null)
            ignoreWarning(warning)
            icon.name = data.name
            waitForRendering(icon)
            compare(inkBox(icon), null)
        }

        function test_iconWithoutNameIsSilent() {
            failOnWarning(/./)
            const icon = createTemporaryObject(kitIcon, root, { size: 24 })
            verify(!icon.knownName)
            waitForRendering(icon)
            compare(inkBox(icon), null)
        }

        function test_sectionLabel_data() {
            return [
                { tag: "latin", text: "Devices", shown: "DEVICES", size: 10, spacing: 1.5 },
                { tag: "chinese", text: "设备", shown: "设备", size: 11, spacing: 0.8 },
                { tag: "mixed keeps case", text: "Wi-Fi 设置", shown: "Wi-Fi 设置", size: 11, spacing: 0.8 },
                { tag: "full-width punctuation", text: "Sync！", shown: "Sync！", size: 11, spacing: 0.8 },
            ]
        }

        function test_sectionLabel(data) {
            const label = createTemporaryObject(sectionLabel, root, { text: data.text })
            compare(label.shownText, data.shown)
            compare(label.pixelSize, data.size)
            fuzzyCompare(label.letterSpacing, data.spacing, 0.01)
        }

        function test_primaryButtonWithoutActionIsInert() {
            const button = createTemporaryObject(primaryButton, root)
            clickedSpy.target = button
            verify(!button.enabled)
            compare(button.opacity, 0.55)
            mouseClick(button)
            compare(clickedSpy.count, 0)

            const act = createTemporaryObject(action, root)
            triggeredSpy.target = act
            button.action = act
            verify(button.enabled)
            compare(button.opacity, 1)
            mouseClick(button)
            compare(triggeredSpy.count, 1)
        }

        function test_primaryButtonBusyShowsOnlyTheRing() {
            const act = createTemporaryObject(action, root)
            const button = createTemporaryObject(primaryButton, root, { action: act, busy: true })
            triggeredSpy.target = act
            verify(!button.enabled)
            compare(button.opacity, 0.55)
            verify(findNamed(button.contentItem, "busyRing").visible)
            verify(!findNamed(button.contentItem, "content").visible)
            mouseClick(button)
            compare(triggeredSpy.count, 0)

            button.busy = false
            verify(!findNamed(button.contentItem, "busyRing").visible)
            verify(findNamed(button.contentItem, "content").visible)
        }

        function test_ghostButtonWithoutActionIsMuted() {
            const button = createTemporaryObject(ghostButton, root)
            verify(!button.enabled)
            compare(button.contentItem.color, Theme.textMuted)
            button.action = createTemporaryObject(action, root)
            verify(button.enabled)
            compare(button.contentItem.color, Theme.textPrimary)
        }

        function test_roundIconButtonDisabledIgnoresClicks() {
            const button = createTemporaryObject(roundIconButton, root, { enabled: false })
            clickedSpy.target = button
            compare(button.opacity, 0.4)
            mouseClick(button)
            compare(clickedSpy.count, 0)
            button.enabled = true
            mouseClick(button)
            compare(clickedSpy.count, 1)
        }

        function test_glassSurfacesTurnOpaqueTogether() {
            const a = createTemporaryObject(glass, root)
            const b = createTemporaryObject(glass, root, { x: 220, radius: 8 })
            for (const s of [a, b]) {
                verify(s.blurring)
                verify(findNamed(s.background, "glassBlur").item !== null)
                compare(s.fill, Theme.glassTint)
            }

            GlassConfig.reduceEffects = true
            const opaque = Theme.over(Theme.glassTint, Theme.background)
            compare(opaque.a, 1)
            for (const s of [a, b]) {
                verify(!s.blurring)
                compare(findNamed(s.background, "glassBlur").item, null)
                const fill = findNamed(s.background, "glassFill")
                compare(fill.color, opaque)
                compare(fill.border.width, 1)
                compare(fill.border.color, Theme.hairline)
                compare(fill.radius, s.radius)
            }

            GlassConfig.reduceEffects = false
            verify(a.blurring && b.blurring)
        }

        function test_captionMaximizeTwiceRestores() {
            const win = createTemporaryObject(titledWindow, root)
            win.show()
            tryVerify(() => win.visible)
            waitForRendering(win.contentItem)
            const before = Qt.rect(win.x, win.y, win.width, win.height)
            const maximize = findNamed(win.contentItem, "maximizeButton")
            verify(maximize)

            mouseClick(maximize)
            tryCompare(win, "visibility", Window.Maximized)
            verify(win.width > before.width)

            mouseClick(maximize)
            tryCompare(win, "visibility", Window.Windowed)
            tryCompare(win, "width", before.width)
            compare(win.height, before.height)

            // A double click on the title toggles the same way.
            const dragArea = findNamed(win.contentItem, "dragArea")
            mouseDoubleClickSequence(dragArea, 200, 20)
            tryCompare(win, "visibility", Window.Maximized)
            mouseDoubleClickSequence(dragArea, 200, 20)
            tryCompare(win, "visibility", Window.Windowed)
            tryCompare(win, "width", before.width)
        }

        // The field's box is all of a field without a label; a label adds its own line above the box.
        function test_fieldKeepsRoomOnlyForALabelItHas_data() {
            return [
                { tag: "unlabelled", label: "", labelled: false },
                { tag: "labelled", label: "Name", labelled: true },
            ]
        }

        function test_fieldKeepsRoomOnlyForALabelItHas(data) {
            const field = createTemporaryObject(glassField, root, { label: data.label })
            const box = findNamed(field, "fieldBox")
            verify(box.height > 0)
            compare(field.height > box.height, data.labelled)
            compare(box.y > 0, data.labelled)
            compare(box.y + box.height, field.height)
        }

        function shownWindow(component) {
            const win = createTemporaryObject(component, root)
            win.show()
            tryVerify(() => win.visible)
            waitForRendering(win.contentItem)
            return win
        }

        // Points of a 400 x 300 window: each border band moves its edges, with the matching cursor; a press just
        // inside the border, or on the title bar below its top band, resizes nothing.
        function test_resizeFrameGrips_data() {
            return [
                { tag: "left", x: 2, y: 150, edges: Qt.LeftEdge, cursor: Qt.SizeHorCursor },
                { tag: "right", x: 397, y: 150, edges: Qt.RightEdge, cursor: Qt.SizeHorCursor },
                { tag: "top", x: 200, y: 1, edges: Qt.TopEdge, cursor: Qt.SizeVerCursor },
                { tag: "bottom", x: 200, y: 298, edges: Qt.BottomEdge, cursor: Qt.SizeVerCursor },
                { tag: "top left", x: 10, y: 3, edges: Qt.TopEdge | Qt.LeftEdge, cursor: Qt.SizeFDiagCursor },
                { tag: "top right", x: 396, y: 12, edges: Qt.TopEdge | Qt.RightEdge, cursor: Qt.SizeBDiagCursor },
                { tag: "bottom left", x: 3, y: 290, edges: Qt.BottomEdge | Qt.LeftEdge, cursor: Qt.SizeBDiagCursor },
                { tag: "bottom right", x: 390, y: 297, edges: Qt.BottomEdge | Qt.RightEdge,
                  cursor: Qt.SizeFDiagCursor },
                { tag: "inside the border", x: 8, y: 150, edges: 0 },
                { tag: "title bar", x: 200, y: 20, edges: 0 },
            ]
        }

        function test_resizeFrameGrips(data) {
            const win = shownWindow(resizableWindow)
            resizeSpy.target = win.frame
            mousePress(win.contentItem, data.x, data.y)
            mouseRelease(win.contentItem, data.x, data.y)
            if (data.edges === 0) {
                compare(resizeSpy.count, 0)
                return
            }
            compare(resizeSpy.count, 1)
            compare(resizeSpy.signalArguments[0][0], data.edges)
            const grip = findNamed(win.frame, "resizeGrip_" + data.edges)
            verify(grip)
            compare(grip.cursorShape, data.cursor)
        }

        function test_resizeFrameStepsAsideWhileMaximized() {
            const win = shownWindow(resizableWindow)
            resizeSpy.target = win.frame
            win.showMaximized()
            tryCompare(win, "visibility", Window.Maximized)
            verify(!win.frame.visible)
            mousePress(win.contentItem, 1, 1)
            mouseRelease(win.contentItem, 1, 1)
            compare(resizeSpy.count, 0)

            win.showNormal()
            tryCompare(win, "visibility", Window.Windowed)
            verify(win.frame.visible)
        }

        function test_avatarFallsBackToInitials_data() {
            return [
                { tag: "nothing", path: "", url: "", initials: "", kind: AvatarSource.Initials, shown: "?" },
                { tag: "missing file with url", path: "/nonexistent/kivo/me.png",
                  url: "file:///nonexistent/kivo/remote.png", initials: "KV", kind: AvatarSource.Url, shown: "KV" },
                { tag: "missing file only", path: "  /nonexistent/kivo/me.png ", url: " ", initials: "AB",
                  kind: AvatarSource.Initials, shown: "AB" },
            ]
        }

        function test_avatarFallsBackToInitials(data) {
            const a = createTemporaryObject(avatar, root,
                                            { imagePath: data.path, imageUrl: data.url, initials: data.initials })
            compare(a.sourceKind, data.kind)
            const initials = findNamed(a, "initials")
            // A URL that cannot be loaded leaves the initials in place.
            tryVerify(() => findNamed(a, "picture").status !== Image.Loading)
            verify(!a.showsImage)
            verify(initials.visible)
            compare(initials.text, data.shown)
            compare(initials.font.pixelSize, 16)
            verify(initials.font.bold)
        }
    }
}
