Moves right twice
then left three times
  >>  <<<
