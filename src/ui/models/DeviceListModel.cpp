/*
 * Stores new fallback names and reloads the rows, whose display names may use them.
 */
#include "DeviceListModel.h"

namespace kivo::ui {

void DeviceListModel::setGenericNames(const GenericDeviceNames &names)
{
    if (names == m_names)
        return;
    m_names = names;
    reload();
}

} // namespace kivo::ui
