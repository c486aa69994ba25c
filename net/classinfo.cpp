/*
 * Sets three text members; the rest keep their header defaults.
 */
#include "classinfo.h"

ClassInfo::ClassInfo()
    : teacherId(QLatin1String("")), className(QLatin1String("")), courseName(QLatin1String("")) {}
