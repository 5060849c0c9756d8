// The library registers functions and objects of its own with the framework, so closing it must
// never unmap it. This program loads it the way a host does, by path.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>

namespace {

// Whether the loaded object at `path` asks the dynamic linker never to unload it.
bool markedNeverUnload(char const* path) {
    struct Search {
        char const* path;
        bool found = false;
        bool nodelete = false;
    } search{path};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (!info->dlpi_name || std::strcmp(info->dlpi_name, s->path) != 0)
                return 0;
            s->found = true;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
                    continue;
                auto const* entry =
                    reinterpret_cast<ElfW(Dyn) const*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                for (; entry->d_tag != DT_NULL; ++entry)
                    if (entry->d_tag == DT_FLAGS_1 && (entry->d_un.d_val & DF_1_NODELETE))
                        s->nodelete = true;
            }
            return 1;
        },
        &search);
    return search.found && search.nodelete;
}

} // namespace

TEST(Pinned, TheLibraryStaysMappedAfterItIsClosed) {
    void* const handle = dlopen(SDL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_TRUE(markedNeverUnload(SDL_LIBRARY_PATH)) << "the library is not linked to stay loaded";
    EXPECT_EQ(dlclose(handle), 0);
    void* const still = dlopen(SDL_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr) << "the library was unmapped";
    if (still)
        dlclose(still);
}
