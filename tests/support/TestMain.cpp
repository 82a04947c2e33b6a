// The main() of every test program. It is built once per Qt application a program needs, chosen by
// nodarix_add_test(... APPLICATION core|widgets|windows):
//   core     a QCoreApplication (event loop, sockets, processes): the libraries, the simulator, the CLI
//   widgets  a QApplication: the shell's panels and dialogs
//   windows  a QApplication with the tool's data module (its dark style), as the controller windows
//            run in the tool; a closed window does not end the application
// The application is made before the first test and destroyed after the last, inside main(); listing
// the tests (as CTest's discovery does) makes none, so no display is needed for it.
#include <gtest/gtest.h>
#include <memory>

namespace {

// One application object for the whole program.
template <class Application> class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "nodarix-tests";
        static char* argv[] = {name, nullptr};
        if (!Application::instance())
            application = std::make_unique<Application>(argc, argv);
    }
    void TearDown() override { application.reset(); }

private:
    std::unique_ptr<Application> application;
};

} // namespace

#if defined(NODARIX_TEST_APPLICATION_CORE)
#include <QCoreApplication>
using TestEnvironment = ApplicationEnvironment<QCoreApplication>;
#elif defined(NODARIX_TEST_APPLICATION_WIDGETS)
#include <QApplication>
using TestEnvironment = ApplicationEnvironment<QApplication>;
#elif defined(NODARIX_TEST_APPLICATION_WINDOWS)
#include "shell/DataModule.h"

#include <QApplication>

class TestEnvironment : public ApplicationEnvironment<QApplication> {
public:
    void SetUp() override {
        ApplicationEnvironment::SetUp();
        QApplication::setQuitOnLastWindowClosed(false); // the tests close windows and go on
        if (!DataModule1)
            dataModule = std::make_unique<TDataModule1>();
    }
    void TearDown() override {
        dataModule.reset();
        ApplicationEnvironment::TearDown();
    }

private:
    std::unique_ptr<TDataModule1> dataModule;
};
#else
#error "define NODARIX_TEST_APPLICATION_CORE, _WIDGETS or _WINDOWS"
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TestEnvironment);
    return RUN_ALL_TESTS();
}
