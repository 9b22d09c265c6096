/*
 * Tests the component layer: a test library is registered in a per-user registry file, objects are
 * created by class name, and their methods are called by name or dispatch id. The fixture points
 * QELV_CONFIG_HOME at a temporary folder for each process and takes the library folder from
 * QELV_BIN_DIR, so each test starts with an empty registry. The checks cover where the registry
 * lives and its permissions, errors coming back as text, refusal of unknown libraries, the .dll to
 * .so name mapping, and the removal of temporary files that an interrupted write left behind.
 */
#include <qelv/core/safefile.h>
#include <qelv/platform/components.h>
#include <qelv/testsupport/environment.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qelv::platform;

namespace {

class ComponentLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id in the name keeps parallel runs of the suite from sharing one registry
        // folder.
        m_home = fs::temp_directory_path() / ("qelv_components_" + std::to_string(::getpid()));
        fs::remove_all(m_home);
        ::setenv("QELV_CONFIG_HOME", m_home.c_str(), 1);
        m_bin = std::getenv("QELV_BIN_DIR") ? std::getenv("QELV_BIN_DIR") : "";
        // Every test loads libQelvTestComponent.so from this folder, so a run without it stops
        // here.
        ASSERT_FALSE(m_bin.empty());
    }
    void TearDown() override { fs::remove_all(m_home); }

    std::string library() const { return m_bin + "/libQelvTestComponent.so"; }

    fs::path m_home;
    std::string m_bin;
};

// Without HOME the registry is in the home folder the password database gives, never a shared
// folder. A registry that others may write to, or whose folder they may, names no library: it is
// neither read nor written.
TEST_F(ComponentLayer, TheRegistryIsTheUsersOwn)
{
    const passwd *pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    {
        // The later steps find the registry under m_home again, so these variables must be back
        // once this block ends.
        qelv::testsupport::ScopedEnv env;
        for (const char *name : {"QELV_CONFIG_HOME", "XDG_CONFIG_HOME", "HOME"})
            env.unset(name);
        EXPECT_EQ(componentRegistryFile(), std::string(pw->pw_dir) + "/.config/qelv/components.reg");
    }

    std::string error;
    ASSERT_TRUE(registerServer(library(), &error)) << error;
    ASSERT_TRUE(createObject("QelvTest.Echo", &error)) << error;
    // First the registry file gets group and other write (0662), then its folder (0770). Each
    // time, reading, lookup and registering must all fail with the same text, and restoring the
    // saved mode must make creation work again.
    for (const auto &[path, mode] :
         {std::pair{componentRegistryFile(), 0662}, {m_home.string(), 0770}}) {
        SCOPED_TRACE(path);
        struct stat st
        {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
        EXPECT_FALSE(createObject("QelvTest.Echo", &error));
        EXPECT_NE(error.find("is writable by other users"), std::string::npos) << error;
        EXPECT_EQ(registeredLibrary("QelvTest.Echo"), "");
        EXPECT_FALSE(registerServer(library(), &error));
        EXPECT_NE(error.find("is writable by other users"), std::string::npos) << error;
        // Masking with 07777 keeps only the permission bits of the saved mode.
        ASSERT_EQ(::chmod(path.c_str(), st.st_mode & 07777), 0);
        EXPECT_TRUE(createObject("QelvTest.Echo", &error)) << error;
    }
}

TEST_F(ComponentLayer, RegisteredClassIsCreatedByProgIdAndCalledByName)
{
    std::string error;
    ASSERT_TRUE(registerServer(library(), &error)) << error;
    EXPECT_EQ(componentRegistryFile(), (m_home / "components.reg").string());
    struct stat st
    {};
    ASSERT_EQ(::stat(componentRegistryFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The class lookup ignores ASCII letter case, and the registry records the canonical path of
    // the library.
    EXPECT_EQ(registeredLibrary("qeLVtest.ECHO"), fs::canonical(library()).string());

    auto object = createObject("QelvTest.Echo", &error);
    ASSERT_TRUE(object) << error;
    // As the checks show, echo returns the first argument in capitals, writes the original into
    // the second argument and writes its length into the third.
    Args args{qelv::Variant("abc"), qelv::Variant(), qelv::Variant()};
    qelv::Variant result;
    // Method names match regardless of case: "echo" here and "Echo" below both succeed.
    ASSERT_TRUE(object->invoke("echo", args, &result, &error)) << error;
    EXPECT_EQ(result.toString(), "ABC");
    EXPECT_EQ(args[1].toString(), "abc");
    EXPECT_EQ(args[2].toInt(), 3);
    Args byId{qelv::Variant("de"), qelv::Variant(), qelv::Variant()};
    // Dispatch id 7 behaves like echo: "de" comes back as "DE" with length 2.
    ASSERT_TRUE(object->invokeId(7, byId, &result, &error)) << error;
    EXPECT_EQ(result.toString(), "DE");
    EXPECT_EQ(byId[2].toInt(), 2);

    ASSERT_TRUE(unregisterServer(library(), &error)) << error;
    EXPECT_EQ(registeredLibrary("QelvTest.Echo"), "");
    EXPECT_FALSE(createObject("QelvTest.Echo", &error));
    EXPECT_NE(error.find("not registered"), std::string::npos);
    // The object created before stays usable: it holds its library.
    Args again{qelv::Variant("x"), qelv::Variant(), qelv::Variant()};
    EXPECT_TRUE(object->invoke("Echo", again));
}

TEST_F(ComponentLayer, FailedCallsComeBackAsTextNotExceptions)
{
    ASSERT_TRUE(registerServer(library()));
    auto object = createObject("QelvTest.Echo");
    ASSERT_TRUE(object);
    struct Case
    {
        const char *method;
        std::size_t argCount;
        const char *expected;
    };
    for (const Case &c :
         {Case{"NoSuchMethod", 0, "unknown method"}, Case{"Echo", 1, "takes 3 arguments"},
          Case{"Fail", 0, "failing on purpose"}}) {
        // Only the number of arguments matters here; the values are default variants.
        Args args(c.argCount);
        std::string error;
        EXPECT_FALSE(object->invoke(c.method, args, nullptr, &error)) << c.method;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        // lastError keeps the same text that the failed call wrote to error.
        EXPECT_EQ(object->lastError(), error);
    }
    Args none;
    std::string error;
    // Id 8 names no method, and the error text quotes the id.
    EXPECT_FALSE(object->invokeId(8, none, nullptr, &error));
    EXPECT_NE(error.find("dispatch id 8"), std::string::npos) << error;
    Args one(1);
    EXPECT_FALSE(object->invokeId(7, one, nullptr, &error));
    EXPECT_NE(error.find("takes 3 arguments"), std::string::npos) << error;
}

TEST_F(ComponentLayer, UnknownLibrariesAndClassesAreRefused)
{
    std::string error;
    // The .dll name is mapped before loading, so the error names the libmissing.so file that was
    // tried.
    EXPECT_FALSE(registerServer(m_home.string() + "/missing.dll", &error));
    EXPECT_NE(error.find("libmissing.so"), std::string::npos) << error;
    // A plain shared library without the exports.
    EXPECT_FALSE(registerServer(m_bin + "/libQelvCore.so", &error));
    EXPECT_NE(error.find("not a component library"), std::string::npos) << error;
    EXPECT_FALSE(createObject("Nobody.Here", &error));
}

TEST_F(ComponentLayer, RegisterOleModuleRunsTheRegisterOrUnregisterExport)
{
    // The register mode adds QelvTest.Echo to the registry and the unregister mode takes it out,
    // as createObject shows after each call.
    ASSERT_TRUE(RegisterOleModule(library(), rotRegister));
    EXPECT_TRUE(createObject("QelvTest.Echo"));
    ASSERT_TRUE(RegisterOleModule(library(), rotUnRegister));
    EXPECT_FALSE(createObject("QelvTest.Echo"));
    for (TRegOleType mode : {rotRegister, rotUnRegister}) {
        // Both modes fail for a file that does not exist and for a library without the exports.
        EXPECT_FALSE(RegisterOleModule(m_home.string() + "/missing.dll", mode));
        EXPECT_FALSE(RegisterOleModule(m_bin + "/libQelvCore.so", mode));
    }
}

TEST_F(ComponentLayer, RegisteringByDllNameRecordsTheSharedLibrary)
{
    fs::create_directories(m_home / "app");
    // Only the .so copy exists, so registering by the .dll name must reach it through the
    // lib<stem>.so mapping and record its canonical path.
    fs::copy_file(library(), m_home / "app" / "libQelvTestComponent.so");
    ASSERT_TRUE(registerServer((m_home / "app" / "QelvTestComponent.dll").string()));
    EXPECT_EQ(registeredLibrary("QelvTest.Echo"),
              fs::canonical(m_home / "app" / "libQelvTestComponent.so").string());
    EXPECT_TRUE(createObject("QelvTest.Echo"));
}

// Files a killed registration left beside the registry (of an ended process, and the fixed
// name an earlier writer used) go with the next registration; the registry stays private.
TEST_F(ComponentLayer, RegistrationRemovesWhatAnInterruptedOneLeft)
{
    ASSERT_TRUE(registerServer(library()));
    // A child that exits at once gives a process id that is known to have ended, for use in the
    // name of the leftover file.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // The leftover name carries the host tag, the ended process id and a suffix, so it counts as
    // the temporary file of a writer that died.
    const std::string left =
        ".components.reg.tmp-" + qelv::safefile::hostTag() + "-" + std::to_string(ended) + "-Ab12Cd";
    for (const std::string &name : {left, std::string("components.reg.tmp")})
        std::ofstream(m_home / name) << "QelvTest.Echo=/half/writ";

    ASSERT_TRUE(unregisterServer(library()));
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(m_home))
        names.insert(e.path().filename().string());
    // Only the registry and its lock file remain, so both leftovers were removed.
    EXPECT_EQ(names, (std::set<std::string>{"components.reg", "components.reg.lock"}));
    struct stat st
    {};
    ASSERT_EQ(::stat(componentRegistryFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(registeredLibrary("QelvTest.Echo"), "");
}

} // namespace
