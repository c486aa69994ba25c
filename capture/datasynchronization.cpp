/*
 * Creates the shared stamp holder on first use and never deletes it.
 */
#include "datasynchronization.h"

DataSynchronization* DataSynchronization::instance() {
    static DataSynchronization* instance = new DataSynchronization;
    return instance;
}
