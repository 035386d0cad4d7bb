/*
 * Holds the process's single ReceiveCosts, made on first call and shared by reference.
 */
#include "engine/core/RunCosts.h"

tv::ReceiveCosts& tv::receiveCosts()
{
    static ReceiveCosts costs;
    return costs;
}
