// Names from peers reduced to a base name that the file system takes as it is, and the check made on a folder
// before anything is received into it. Runs in the Linux build and, under Wine, in the Windows build.
#include "PortableSupport.h"
#include "Util.h"
#include "kivo/native/NativeLink.h"

namespace kivo::native::portable {
namespace {

TEST(SafeBaseName, ReducesPeerNamesToAHarmlessBaseName)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\x.txt", "x.txt"},
        {"a/b/c.txt", "c.txt"},
        {"/abs/path/", "path"},
        {"..", "received_file"},
        {"...", "received_file"},
        {"   ", "received_file"},
        {"", "received_file"},
        {"evil\x01name?.txt", "evil_name_.txt"},
        {"a<b>c:d\"e|f*g", "a_b_c_d_e_f_g"},
        {"name. . .", "name"},
        {"con.txt", "_con.txt"},
        {"LPT1", "_LPT1"},
        {"com9.log", "_com9.log"},
        {"Console.txt", "Console.txt"},
        {"com10.txt", "com10.txt"},
        {std::string(300, 'a') + ".txt", std::string(176, 'a') + ".txt"},
        {std::string(200, 'b') + "." + std::string(50, 'x'), std::string(180, 'b')},
        {"bad\xff\xfeutf8.txt", "bad__utf8.txt"},
        // A cut never splits a character: 90 two-byte characters fit in 180 bytes, the 91st does not.
        {repeat("\xc3\xa9", 100), repeat("\xc3\xa9", 90)},
    };
    for (auto &c : cases)
        EXPECT_EQ(safeBaseName(c.in), c.out) << "input: " << c.in;
}

// The table's promise asked of the file system itself: the reduced name makes one file, in the folder, under
// exactly that name. Windows quietly drops trailing dots and blanks, opens a device for "con.txt" and makes a
// hidden stream for "a:b"; the reduction must leave it nothing of the kind to do.
TEST(SafeBaseName, EveryReducedNameIsOneFileOfThatNameInTheFolder)
{
    const std::string hostile[] = {
        "report.pdf",
        "../../etc/passwd",
        "..\\..\\x.txt",
        "C:\\Windows\\win.ini",
        "\\\\server\\share\\f.txt",
        "a:b.txt",
        "name. . .",
        "trailing ",
        "con",
        "con.txt",
        "nul.tar.gz",
        "aux",
        "LPT1",
        "com9.log",
        "evil\x01name?.txt",
        "a<b>c:d\"e|f*g",
        "bad\xff\xfeutf8.txt",
        ".hidden",
        "",
        "报告 2024.pdf",
        repeat("文", 100) + ".txt", // 303 bytes, cut to 180
        std::string(300, 'a') + ".txt",
    };
    for (auto &in : hostile) {
        SCOPED_TRACE("input: " + in);
        TempDir dir;
        std::string name = safeBaseName(in);
        {
            Handle file(os::createNew(dir / name, os::Access::shared));
            ASSERT_NE(file.fd, os::kNoFile) << name << ": " << os::errorText(errno);
            ASSERT_EQ(os::writeAllAt(file.fd, "content", 7, 0), 0);
        }
        EXPECT_EQ(listNames(dir.path()), std::vector<std::string> {name});
        EXPECT_EQ(readFile(dir / name), "content");
    }
}

TEST(WritableFolder, IsCheckedByMakingAFileThatIsThenGone)
{
    TempDir dir;
    writeFile(dir / "文件.txt", "x");
    fs::create_directory(dir / "收件箱");
    struct Case {
        const char *what;
        fs::path folder;
        const char *errorPart; // nullptr: usable
    } cases[] = {
        {"no folder", fs::path(), "no folder"},
        {"missing", dir / "不存在", "does not exist"},
        {"a file", dir / "文件.txt", "not a folder"},
        {"usable", dir / "收件箱", nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto error = util::checkWritableFolder(c.folder);
        if (!c.errorPart) {
            EXPECT_EQ(error, std::nullopt);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(c.errorPart), std::string::npos) << *error;
    }
    EXPECT_TRUE(fs::is_empty(dir / "收件箱")) << "the probe file is removed";
    EXPECT_FALSE(fs::exists(dir / "不存在"));
}

} // namespace
} // namespace kivo::native::portable
