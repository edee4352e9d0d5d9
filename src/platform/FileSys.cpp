#include <vela/platform/FileSys.h>

namespace Vela {

int FileSys::IsExistFile(const std::wstring&) {
    return 0;
}
int FileSys::CreateDirLevel(const std::wstring&, u64, int) {
    return 0;
}

}  // namespace Vela
