#include "AppFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>

// After windows.h, whose types they use.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#endif

namespace kivo::platform {

namespace {

#ifdef Q_OS_WIN
// Windows ignores the permission bits Qt sets for others: only the ACL decides who opens a file. The per-user
// profile already keeps other users out; a protected ACL naming this user (and the system) also keeps out what
// the profile's inherited entries let in.
void restrictToOwner(const QString &path, bool folder)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    auto user = std::make_unique<unsigned char[]>(size);
    const bool known = GetTokenInformation(token, TokenUser, user.get(), size, &size) != 0;
    CloseHandle(token);
    wchar_t *sid = nullptr;
    if (!known || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(user.get())->User.Sid, &sid))
        return;
    const wchar_t *inherit = folder ? L"OICI" : L"";
    const std::wstring sddl = std::wstring(L"D:P(A;") + inherit + L";FA;;;" + sid + L")(A;" + inherit + L";FA;;;SY)";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
}
#endif

} // namespace

QString applicationSupportFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir::isAbsolutePath(documents) ? documents : QDir::homePath();
}

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    // A file system without owner rights (a FAT stick) refuses; there is nothing better to do there.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#ifdef Q_OS_WIN
    restrictToOwner(path, true);
#endif
    return true;
}

void makeFilePrivate(const QString &path)
{
    if (!QFile::exists(path))
        return;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
#ifdef Q_OS_WIN
    restrictToOwner(path, false);
#endif
}

} // namespace kivo::platform
