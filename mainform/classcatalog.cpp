/*
 * Keeps one record per class id and tells the caller when a class of the user's own list earns a
 * card. mergeMyClass() lets a known class change only by a role rise, while mergePublicClass()
 * overwrites.
 */
#include "classcatalog.h"

namespace {
constexpr int kStudent = 0;
constexpr int kTeacher = 1;
constexpr int kThirdRole = 2;

// The ranking does not follow the numbers: 0 is lowest, then 2, then 1. Equal, falling or unknown
// roles return false.
bool roleRises(int stored, int incoming) {
    if (stored == kStudent) return incoming == kTeacher || incoming == kThirdRole;
    if (stored == kThirdRole) return incoming == kTeacher;
    return false;
}
}  // namespace

ClassCatalog::Group ClassCatalog::groupFor(int power) {
    if (power == kTeacher) return Group::MyTeaching;
    if (power == kStudent || power == kThirdRole) return Group::MyCourses;
    return Group::None;
}

bool ClassCatalog::mergeMyClass(const zq_mainform::ClassItemInfo& info) {
    auto it = m_classes.find(info.ClassID);
    if (it == m_classes.end()) {
        m_classes.insert(info.ClassID, info);
        return true;
    }
    if (!roleRises(it->power, info.power)) return false;
    it->power = info.power;
    return true;
}

void ClassCatalog::mergePublicClass(const zq_mainform::ClassItemInfo& info) {
    // QMap::insert replaces the whole entry, including a role that mergeMyClass() raised.
    m_classes.insert(info.ClassID, info);
}
