#include "kernel/process/RemoveableSocketHandler.h"

RemoveableSocketHandler GlobalSocketHandler;
