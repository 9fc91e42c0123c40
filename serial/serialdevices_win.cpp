// The serial devices as Windows shows them: the present devices of the COM port interface class,
// each with its port name from its device key and its USB identity from its instance identifier
// and its parents'. Nothing here opens a device.
#include "serial/portidentity.h"
#include "serial/windowsdeviceid.h"

#include <windows.h>
// After windows.h, which they build on.
#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>

namespace ormelin {

namespace {

// The COM port device interface class, GUID_DEVINTERFACE_COMPORT.
constexpr GUID kComPortInterface
    = { 0x86e0d1e0, 0x8089, 0x11d0, { 0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73 } };

QString registryText(HKEY key, const wchar_t *name)
{
    wchar_t value[256] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(value), &size)
            != ERROR_SUCCESS
        || type != REG_SZ)
        return QString();
    return QString::fromWCharArray(value).trimmed();
}

QString deviceProperty(HDEVINFO set, SP_DEVINFO_DATA &info, DWORD property)
{
    wchar_t value[512] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type,
            reinterpret_cast<BYTE *>(value), sizeof value - sizeof(wchar_t), nullptr)
        || type != REG_SZ)
        return QString();
    return QString::fromWCharArray(value).trimmed();
}

QString instanceIdOf(DEVINST node)
{
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (::CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
        return QString();
    return QString::fromWCharArray(id);
}

// The device's identifier and those of the devices above it, as far as a USB device can be.
QStringList instanceIdsFrom(DEVINST node)
{
    QStringList ids;
    for (int level = 0; level < 4; ++level) {
        const QString id = instanceIdOf(node);
        if (id.isEmpty())
            break;
        ids << id;
        DEVINST parent = 0;
        if (::CM_Get_Parent(&parent, node, 0) != CR_SUCCESS)
            break;
        node = parent;
    }
    return ids;
}

} // namespace

QList<SerialDevice> serialDevices(const QString &root)
{
    QList<SerialDevice> devices;
    if (root != QLatin1String(kSystemRoot))
        return devices;
    const HDEVINFO set = ::SetupDiGetClassDevsW(
        &kComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return devices;
    SP_DEVINFO_DATA info;
    info.cbSize = sizeof info;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &info); ++index) {
        const HKEY key
            = ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        const QString port = registryText(key, L"PortName");
        ::RegCloseKey(key);
        if (port.isEmpty())
            continue;

        SerialDevice d;
        d.path = port;
        const serialdetail::UsbIdentity usb
            = serialdetail::usbIdentityOf(instanceIdsFrom(info.DevInst));
        // Half an identity would match patterns it was never meant for.
        if (usb.vendorId >= 0 && usb.productId >= 0) {
            d.vendorId = usb.vendorId;
            d.productId = usb.productId;
            d.serialNumber = usb.serialNumber;
            d.manufacturer = deviceProperty(set, info, SPDRP_MFG);
            d.product = deviceProperty(set, info, SPDRP_DEVICEDESC);
        }
        devices << d;
    }
    ::SetupDiDestroyDeviceInfoList(set);
    std::sort(devices.begin(), devices.end(),
        [](const SerialDevice &a, const SerialDevice &b) { return naturalLess(a.path, b.path); });
    return devices;
}

} // namespace ormelin
