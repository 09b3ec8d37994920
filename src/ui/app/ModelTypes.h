#pragma once

// The list models behind the Chat scope, made known to QML (without a name: QML never creates them) so that the
// QML tools can check what screens ask of them.

#include "models/ChannelListModel.h"
#include "models/DeviceListModel.h"
#include "models/FavoritesModel.h"
#include "models/PairedDeviceModel.h"
#include "models/ThreadModel.h"

#include <QtQml/qqml.h>

namespace kivo::ui {

struct ChannelListModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ui::ChannelListModel)
    QML_ANONYMOUS
};

struct ThreadModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ui::ThreadModel)
    QML_ANONYMOUS
};

struct FavoritesModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ui::FavoritesModel)
    QML_ANONYMOUS
};

// The base of both device lists, which holds their `count`.
struct DeviceListModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ui::DeviceListModel)
    QML_ANONYMOUS
};

struct PairedDeviceModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ui::PairedDeviceModel)
    QML_ANONYMOUS
};

} // namespace kivo::ui
