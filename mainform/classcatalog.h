#pragma once

#include <QList>
#include <QMap>

#include "classiteminfo.h"

// Every class the main window has received, by class id, and the rules that decide which answers make a
// new card.
class ClassCatalog {
public:
    // The class-list group a card of that role goes to.
    enum class Group { MyCourses, MyTeaching, None };
    static Group groupFor(int power);

    // A class of the user's own list. A new class is stored; a known one only when its role rises
    // (student to teacher or to the third role, third role to teacher), and then only its role changes.
    // True when the class gets a card.
    bool mergeMyClass(const zq_mainform::ClassItemInfo& info);
    // A public course always gets a card and replaces what is stored under its id.
    void mergePublicClass(const zq_mainform::ClassItemInfo& info);

    bool contains(int classId) const { return m_classes.contains(classId); }
    zq_mainform::ClassItemInfo value(int classId) const { return m_classes.value(classId); }
    int size() const { return m_classes.size(); }
    // All stored classes in ascending class id: what the heartbeat carries.
    QList<zq_mainform::ClassItemInfo> classes() const { return m_classes.values(); }

private:
    QMap<int, zq_mainform::ClassItemInfo> m_classes;
};
