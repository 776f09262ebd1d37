// maze generator
