#include "RemoveableSocketHandler.h"

RemoveableSocketHandler GlobalSocketHandler;
