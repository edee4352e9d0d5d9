#include "cfg/CfgDiagnose.h"

namespace Vela {

bool DiagnoseDocument(const std::wstring& path, CfgError& error) {
    (void)path;
    (void)error;
    return true;
}

}  // namespace Vela
