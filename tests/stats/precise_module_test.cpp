// Loading the precise module: the one beside the program works, and every way
// of failing names the file and says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/error.h"
#include "stats/precise/precise_module.h"
#include "tests/scratch_folder.h"

namespace qalt {
namespace {

using precise::FunctionTable;
using precise::LoadModule;
using ModuleLoad = testing_support::ScratchFolder;

TEST(PreciseModule, TheOneBesideTheProgramLoadsAndComputes) {
  const std::string path = precise::ModulePath();
  EXPECT_EQ(std::filesystem::path(path).filename(), precise::kModuleFileName);
  EXPECT_EQ(std::filesystem::path(path).parent_path(),
            std::filesystem::canonical("/proc/self/exe").parent_path());
  const FunctionTable& table = LoadModule(path);
  EXPECT_EQ(table.version, precise::kTableVersion);
  EXPECT_EQ(table.size, sizeof(FunctionTable));
  EXPECT_EQ(table.determinant({{2, 1}, {1, 3}}, 2), 5);
  // The table the stats library loads for itself is that module's too.
  EXPECT_EQ(precise::Functions().cofactor, table.cofactor);
}

// Loads `path`, expecting the failure to name it and to give `why` in its cause.
void ExpectLoadFailure(const std::string& path, const std::string& why) {
  try {
    LoadModule(path);
    ADD_FAILURE() << "loaded " << path;
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::MissingModule);
    EXPECT_EQ(e.message(), "Cannot load the module " + path);
    EXPECT_NE(e.cause().find(why), std::string::npos) << e.cause();
  }
}

// The system's reason follows the locale; it names the file in any.
TEST_F(ModuleLoad, AMissingFileIsNamed) {
  const std::string path = (dir_ / precise::kModuleFileName).string();
  ExpectLoadFailure(path, path);
}

TEST_F(ModuleLoad, AFileThatIsNoSharedObjectIsRefused) {
  ExpectLoadFailure(Write(precise::kModuleFileName, "not a module\n").string(), precise::kModuleFileName);
}

TEST_F(ModuleLoad, ASharedObjectWithoutTheEntryPointIsRefused) {
  // The C library, found by its name: a shared object that is no module.
  ExpectLoadFailure("libc.so.6", precise::kEntryPoint);
}

}  // namespace
}  // namespace qalt
