#include "app/startup.h"

#include <iostream>

#include "app/my_app.h"
#include "app/my_home_page.h"
#include "pkg_local_services/exceptions/local_service_not_present_exception.h"

namespace duvo {

int runDesktopApp(int& argc, char** argv,
                  const std::function<AbstractService&(LocalService)>& services) {
  try {
    LocalServices::require({LocalService::spreadsheet}, services);
  } catch (const LocalServiceNotPresentException& e) {
    std::cerr << "Unhandled exception:\n" << e.message << std::endl;
    return 1;
  }
  QApplication app(argc, argv);
  MyApp::apply(app);
  MyHomePage home(MyApp::kTitle);
  home.show();
  return QApplication::exec();
}

}  // namespace duvo
