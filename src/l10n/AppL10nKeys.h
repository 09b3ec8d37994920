#pragma once

// The text keys of the interface catalogue, grouped by the screen that shows them, as X-macro lists so that the
// properties, their getters and the key enumeration of AppL10n are all generated from this one list.
//
// Entries that build a sentence around a value are not listed here: they are methods of AppL10n.

// clang-format off
#define KIVO_L10N_TEXT_KEYS(X) \
    /* Sidebar */ \
    X(devicesSync) X(favorites) X(newChannel) X(channelListHeader) \
    /* Sidebar and compact top bar */ \
    X(settingsTitle) \
    /* Channel dialog and channel actions */ \
    X(create) X(save) X(cancel) X(syncToDevices) X(onbAddDeviceHint) X(automationDesc) X(automation) \
    X(retentionCount) X(retentionDays) X(retentionKeepLast) X(retentionClearDays) X(retentionKeepAll) \
    X(retentionPolicy) X(channelName) X(chooseAvatar) X(channelSettings) X(noPairedDevices) \
    X(syncGuideOpenSettings) X(syncGuideBody) X(syncGuideTitle) X(moreOptions) \
    /* Chat panel */ \
    X(yesterday) X(today) X(sendMessageToStart) \
    /* Delivery of outgoing messages and files on their way */ \
    X(deliveryWaiting) X(deliveryDelivered) X(deliveryFailed) X(transferCancel) \
    /* Desktop composer */ \
    X(reviewMode) X(reviewTooltip) X(reviewGuideBody) X(reviewGuideTitle) \
    /* Previews and text-to-image export */ \
    X(saveToGallery) X(saveFailed) X(imageSaved) \
    /* Compact shell */ \
    X(close) X(searchHint) X(noChannelsYet) X(signedIn) X(deleteChannelLabel) X(exportChannel) X(searchMessages) \
    X(closeSearch) X(jumpToDate) X(chats) X(filterClear) X(inbox) X(tapMenuHint) X(openAChat) X(lanDevice) \
    /* Compact composer and voice recording */ \
    X(messageHint) X(attachFiles) X(micPermissionNeeded) X(holdToRecord) X(fileReadError) X(slideToCancel) \
    X(releaseToCancel) \
    /* Devices and sync panel */ \
    X(pairedDeviceName) X(kivoDevice) X(serverDevice) X(desktopDevice) X(mobileDevice) X(noPairedDevices2) \
    X(pairedDevices) X(searchAgain) X(nearby) X(onbPairHint) X(nickname) X(deviceNickname) X(deviceNameEmptyHint) \
    X(saveRecognitionName) X(deviceNameFieldHint) X(deviceRecognitionDesc) X(deviceRecognitionName) \
    X(deviceNameSaved) X(tapToEditDeviceName) X(thisDevice) X(pair) X(copyLink) X(copied) X(downloadLinkCopied) \
    X(getKivoForComputerDesc) X(getKivoForComputer) X(sendAFile) X(paired) X(unpair) X(rename) X(offline) \
    X(onlineNow) X(searchingLanDesc) X(searchingLan) X(pairAgainToSync) X(addByAddress) X(addByAddressHint) \
    /* Pairing prompt */ \
    X(checkSameCode) \
    /* Announcements */ \
    X(gotIt) X(dismiss) X(learnMore) \
    /* Release updater */ \
    X(continueUsing) X(updateInstallNextLaunch) X(retry) X(updateDownloadingTitle) X(updateFailedTitle) \
    X(updateReadyTitle) X(updateDownloadingDesc) X(updateVerifying) \
    /* Update-required screen */ \
    X(quit) X(openKivoHomepage) X(updateNow) X(updateExpiredBody) X(updateRequiredTitle) \
    /* Settings panel */ \
    X(reduceEffectsDesc) X(reduceEffects) X(general) X(deleteAccount) X(deleteAccountDesc) X(replayIntro) \
    X(signOut) X(account) X(profile) X(deleteAccountFailed) X(deleteAccountScheduled) X(deleteAccountConfirmBtn) \
    X(deleteAccountConfirmBody) X(deleteAccountConfirmTitle) X(profileSaved) X(avatarUploadFailed) \
    X(uploadingAvatar) X(avatarTooLarge) X(avatarCropConfirm) X(avatarCropHint) X(avatarCropTitle) \
    X(deviceNameHint) X(deviceName) X(birthday) X(displayNameHint) X(displayName) X(identity) X(remove) \
    X(choosePhoto) X(yourPhoto) X(signOutDesc) X(email) X(signedInAs) X(language) \
    /* Onboarding guide */ \
    X(onbCreateChannel) X(onbFindDevices) X(onbOpenMenu) X(onbSkip) X(onbStart) X(onbWelcomeBody) \
    X(onbWelcomeTitle)

// Keys that are C++ keywords: the property keeps the key's name, its getter and enumerator add an underscore.
// (The channel dialog's delete button and the export button of the text-to-image export.)
#define KIVO_L10N_KEYWORD_KEYS(X) \
    X(delete, delete_) X(export, export_)
// clang-format on
