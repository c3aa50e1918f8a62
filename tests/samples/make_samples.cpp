// Writes the sample files a newcomer tries the program with (docs/samples/):
//   make_samples update DIR  a firmware image of a newer version for the
//                            `update` controller, and a package of it with the
//                            controller's own parameter lists;
//   make_samples diag DIR    a package of the `diag` panel's firmware with its
//                            parameter lists and virtual-key table, and a
//                            process configuration that runs the open/short,
//                            reference-build and noise items with it.
// The parameter lists are read from the simulated controller QV_SIM names,
// through the library's exports, as an engineer makes a package from a
// controller; the files are laid out by the project's own firmware writer.
// Nothing in them depends on the time or the machine, so writing them again
// gives the same bytes (a test checks the committed ones against this).
#include "QV_Standard.h"
#include "update_files_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "make_samples: %s\n", why.c_str());
    return 1;
}

bool write(const std::string& path, const fwtest::Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

bool write(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    return bool(f);
}

// The touch and boot lists of the first controller found, as it keeps them.
bool readLists(fwtest::Para& para, std::string& why) {
    HANDLE h = INVALID_HANDLE_VALUE;
    QVWCHAR name[20] = {};
    if (FindHidDeviceW(&h, name) != 1) {
        why = "no simulated controller (QV_SIM names the profile)";
        return false;
    }
    ParameterList lists{};
    const bool ok = GetAPBTParaList(h, &lists) == 1 && lists.touchList && lists.bootList;
    if (ok) {
        para.flags = 0x02;  // the parameter CRC as the controller computes it (mode 1)
        para.touch.assign(lists.touchList, lists.touchList + lists.touchLength);
        para.boot.assign(lists.bootList, lists.bootList + lists.bootLength);
    } else {
        why = "the controller's parameter lists cannot be read";
    }
    CloseDevice(h);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: make_samples update|diag DIR");
    const std::string kind = argv[1], dir = argv[2];
    fwtest::Package package;
    std::string why;
    if (!readLists(package.para, why)) return fail(why);

    if (kind == "update") {
        // Version 2.6 build 1 of the controller's firmware (it runs 2.5): the
        // Field Update page shows the change, and the controller runs the new
        // version afterwards.
        const fwtest::Image image = updatetest::NewImage(4 * 256 + 10);
        package.images = {image};
        if (!write(dir + "/QV2081A.D03.2.6.1.qvf", fwtest::image(image)) ||
            !write(dir + "/QV2081A.D03.2.6.1.pfp", fwtest::package(package)))
            return fail("cannot write into " + dir);
        return 0;
    }
    if (kind == "diag") {
        // The panel's own firmware (QV2081A.2.5) with its lists and an empty
        // virtual-key table: the package the production line verifies against.
        fwtest::Vkey keys;
        keys.entries = {fwtest::Bytes(12, 0)};
        keys.crc = fwtest::vkeyCrc(keys.entries);
        package.vkey = keys;
        const std::string ini =
            "[Process List Config]\n"
            "Work Order Number=WO1\n"
            "Company=ACME\n"
            "PFP file name=QV2081A.2.5_diag.pfp\n"
            "Report folder path=\n"
            "Process List=632\n"
            "Process List Flag=0\n";
        if (!write(dir + "/QV2081A.2.5_diag.pfp", fwtest::package(package)) ||
            !write(dir + "/ProcessConfig.ini", ini))
            return fail("cannot write into " + dir);
        return 0;
    }
    return fail("unknown sample kind '" + kind + "' (update or diag)");
}
