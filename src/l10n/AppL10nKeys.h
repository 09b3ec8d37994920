#pragma once

// The text keys of the interface catalogue as X-macro lists, one list per group of screens, so that the
// properties, their getters and the key enumerations of AppL10n are all generated from these lists. Each group's
// texts are in a file of its own (StartTexts.cpp, ChannelTexts.cpp, MessageTexts.cpp, DeviceTexts.cpp,
// SettingsTexts.cpp); a key added to a list without texts in its file stops the build.
//
// Entries that build a sentence around a value are not listed here: they are methods of AppL10n (Sentences.cpp).

// clang-format off

// Before and around the main window: sign-in, start-up, the release updater and the update-required screen,
// announcements and the first-run guide.
#define KIVO_L10N_START_KEYS(X) \
    /* Sign-in */ \
    X(signInTitle) X(signInPhoneIntro) X(phoneNumber) X(verificationCode) X(codeFieldHint) X(changeNumber) \
    X(resendCode) X(sendCode) X(verifyAndSignIn) X(codeSentBySms) \
    /* Start-up without an account service */ \
    X(backendNotConfigured) X(backendConfigHint) \
    /* Release updater */ \
    X(continueUsing) X(updateInstallNextLaunch) X(retry) X(updateDownloadingTitle) X(updateFailedTitle) \
    X(updateReadyTitle) X(updateDownloadingDesc) X(updateVerifying) X(later) X(updateUnexpectedFailure) \
    /* Update-required screen */ \
    X(quit) X(openKivoHomepage) X(updateNow) X(updateExpiredBody) X(updateRequiredTitle) \
    /* Announcements */ \
    X(gotIt) X(dismiss) X(learnMore) \
    /* Onboarding guide */ \
    X(onbCreateChannel) X(onbFindDevices) X(onbOpenMenu) X(onbSkip) X(onbStart) X(onbWelcomeBody) \
    X(onbWelcomeTitle)

// The channels: the sidebar, the compact shell around the thread, the channel dialog and the channel actions.
#define KIVO_L10N_CHANNEL_KEYS(X) \
    /* Sidebar */ \
    X(devicesSync) X(favorites) X(newChannel) X(channelListHeader) X(searchChannels) X(sidebarNoChannels) \
    X(createChannelHint) X(noChannelMatches) X(comingLater) X(automationEnabled) \
    /* Sidebar and compact top bar */ \
    X(settingsTitle) \
    /* Channel dialog and channel actions */ \
    X(create) X(save) X(cancel) X(syncToDevices) X(onbAddDeviceHint) X(automationDesc) X(automation) \
    X(retentionCount) X(retentionDays) X(retentionKeepLast) X(retentionClearDays) X(retentionKeepAll) \
    X(retentionPolicy) X(channelName) X(chooseAvatar) X(channelSettings) X(noPairedDevices) \
    X(syncGuideOpenSettings) X(syncGuideBody) X(syncGuideTitle) X(moreOptions) X(imageFilesFilter) \
    X(zipArchiveFilter) X(noLocalFiles) X(newChannelAvatar) \
    /* Qt's file dialog: the two labels its own Chinese translation leaves out */ \
    X(fileDialogFileName) X(fileDialogFilter) \
    /* Watched folders of an automation channel */ \
    X(watchedFolders) X(add) X(watchedFoldersHint) \
    /* Compact shell */ \
    X(close) X(searchHint) X(noChannelsYet) X(signedIn) X(deleteChannelLabel) X(exportChannel) X(searchMessages) \
    X(closeSearch) X(jumpToDate) X(chats) X(filterClear) X(inbox) X(tapMenuHint) X(openAChat) X(lanDevice)

// The messages: the chat panel, the thread, both composers, the message actions and the previews.
#define KIVO_L10N_MESSAGE_KEYS(X) \
    /* Chat panel */ \
    X(yesterday) X(today) X(sendMessageToStart) X(hideSidebar) X(showSidebar) X(searchHistory) X(search) \
    X(syncChannelOff) X(syncOnNoDevices) X(selectOrCreateChannel) X(channelsKeepApart) \
    /* Search filters */ \
    X(filterLinks) X(filterFiles) X(filterMedia) X(filterText) \
    /* Delivery of outgoing messages and files on their way */ \
    X(deliveryWaiting) X(deliveryDelivered) X(deliveryFailed) X(transferCancel) \
    /* Desktop composer */ \
    X(reviewMode) X(reviewTooltip) X(reviewGuideBody) X(reviewGuideTitle) X(composerHint) \
    /* Message menu, notes, favourites and cards */ \
    X(copyText) X(exportAsImage) X(saveTo) X(addToFavorites) X(removeFromFavorites) X(editNote) X(addNote) \
    X(editNoteLink) X(addNoteLink) X(note) X(noteHint) X(noFavoritesYet) X(favoritesHint) X(kivoTodo) X(kivoCard) \
    /* Previews and text-to-image export */ \
    X(saveToGallery) X(saveFailed) X(imageSaved) X(styleDark) X(styleLight) X(styleGradient) X(unknownSender) \
    X(pngFilter) \
    /* Compact composer and voice recording */ \
    X(messageHint) X(attachFiles) X(micPermissionNeeded) X(holdToRecord) X(fileReadError) X(slideToCancel) \
    X(releaseToCancel)

// The devices: the devices and sync panel, and the prompts of a device or a script asking for access.
#define KIVO_L10N_DEVICE_KEYS(X) \
    /* Devices and sync panel */ \
    X(pairedDeviceName) X(kivoDevice) X(serverDevice) X(desktopDevice) X(mobileDevice) X(noPairedDevices2) \
    X(pairedDevices) X(searchAgain) X(nearby) X(onbPairHint) X(nickname) X(deviceNickname) X(deviceNameEmptyHint) \
    X(saveRecognitionName) X(deviceNameFieldHint) X(deviceRecognitionDesc) X(deviceRecognitionName) \
    X(deviceNameSaved) X(tapToEditDeviceName) X(thisDevice) X(pair) X(copyLink) X(copied) X(downloadLinkCopied) \
    X(getKivoForComputerDesc) X(getKivoForComputer) X(sendAFile) X(paired) X(unpair) X(rename) X(offline) \
    X(onlineNow) X(searchingLanDesc) X(searchingLan) X(pairAgainToSync) X(addByAddress) X(addByAddressHint) \
    X(windowsPc) X(deviceGone) \
    /* Pairing prompt */ \
    X(checkSameCode) X(pairingRequest) X(decline) \
    /* Automation prompt */ \
    X(automationAccess) X(deny) X(allow)

// The settings: profile, account, language and effects.
#define KIVO_L10N_SETTINGS_KEYS(X) \
    X(reduceEffectsDesc) X(reduceEffects) X(general) X(deleteAccount) X(deleteAccountDesc) X(replayIntro) \
    X(signOut) X(account) X(profile) X(deleteAccountFailed) X(deleteAccountScheduled) X(deleteAccountConfirmBtn) \
    X(deleteAccountConfirmBody) X(deleteAccountConfirmTitle) X(profileSaved) X(avatarUploadFailed) \
    X(uploadingAvatar) X(avatarTooLarge) X(avatarCropConfirm) X(avatarCropHint) X(avatarCropTitle) \
    X(deviceNameHint) X(deviceName) X(birthday) X(birthdayFormatHint) X(displayNameHint) X(displayName) \
    X(identity) X(remove) X(choosePhoto) X(yourPhoto) X(signOutDesc) X(email) X(signedInAs) X(language)

// Voice clips: the bubble's label until the clip's length is known, and why a recorded clip was not sent. Their
// texts are in AppL10n.cpp.
#define KIVO_L10N_VOICE_KEYS(X) \
    X(voiceClip) X(voiceNoSound) X(voiceRecordingFailed)

// Kivo beside the user's other programs: the tray, notifications, opening files with Kivo, pasting and starting at
// login, with their settings. Their texts and sentences are in DesktopTexts.cpp.
#define KIVO_L10N_DESKTOP_KEYS(X) \
    X(openKivo) X(burnAfterReadingItem) X(downloadFinished) X(keepInTray) X(keepInTrayDesc) X(trayUnavailable) \
    X(showNotifications) X(showNotificationsDesc) X(startAtLogin) X(startAtLoginDesc)

// Every group with the enumeration its table switches over (AppL10n::StartKey, ...).
#define KIVO_L10N_GROUPS(G) \
    G(StartKey, KIVO_L10N_START_KEYS) G(ChannelKey, KIVO_L10N_CHANNEL_KEYS) G(MessageKey, KIVO_L10N_MESSAGE_KEYS) \
    G(DeviceKey, KIVO_L10N_DEVICE_KEYS) G(SettingsKey, KIVO_L10N_SETTINGS_KEYS) G(VoiceKey, KIVO_L10N_VOICE_KEYS) \
    G(DesktopKey, KIVO_L10N_DESKTOP_KEYS)

#define KIVO_L10N_TEXT_KEYS(X) \
    KIVO_L10N_START_KEYS(X) KIVO_L10N_CHANNEL_KEYS(X) KIVO_L10N_MESSAGE_KEYS(X) KIVO_L10N_DEVICE_KEYS(X) \
    KIVO_L10N_SETTINGS_KEYS(X) KIVO_L10N_VOICE_KEYS(X) KIVO_L10N_DESKTOP_KEYS(X)

// Keys that are C++ keywords: the property keeps the key's name, its getter and enumerator add an underscore.
// (The channel dialog's delete button and the export button of the text-to-image export.) Their texts are in
// AppL10n.cpp.
#define KIVO_L10N_KEYWORD_KEYS(X) \
    X(delete, delete_) X(export, export_)
// clang-format on
